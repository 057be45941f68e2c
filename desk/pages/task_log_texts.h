// What the task log shows of an entry, shared by the log dialog and the
// system report: its volumes, its task name and its result message. Values
// read from entry files are bounded before they pick a string.
#pragma once

#include <cstdint>
#include <string>

#include "desk/pages/result_messages.h"
#include "planner/log_record.h"

namespace care::desk {

// "C: E:" of a letter mask (bit 30 set), "C:" of a letter index; empty when
// no letter is known.
std::string TaskLogVolumes(int32_t letter);

// The string id of the task name of `function` (0-8); 0 for any other.
uint32_t TaskNameId(int32_t function);

// The result message of an entry: the erase table for functions above 4,
// else the jobs' table.
ResultMessage TaskLogResultMessage(int32_t function, int32_t result);

// A fixed text field up to its first NUL.
template <std::size_t N>
std::string BoundedField(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n]) ++n;
    return std::string(field, n);
}

}  // namespace care::desk
