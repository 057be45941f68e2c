/*
 * Keeps each thread's WaitBounds as a stack: constructing one makes it current and remembers the
 * one before, and destroying it restores that one, so lifetimes must nest.
 */
#include "platform/objects/wait_bound.h"

#include <utility>

namespace care::platform {

namespace {

thread_local const WaitBound* tCurrent = nullptr;

}  // namespace

WaitBound::WaitBound(Clock::time_point deadline, HolderNotice notice)
    : deadline_(deadline), notice_(std::move(notice)), outer_(tCurrent) {
    tCurrent = this;
}

WaitBound::~WaitBound() { tCurrent = outer_; }

const WaitBound* WaitBound::Current() { return tCurrent; }

}  // namespace care::platform
