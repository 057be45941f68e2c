// The tests' clock of the store library (in its tests' build only): the
// local time for entry names and dates (tests make several entries in one
// second with it) and for the next runs of schedules.
#pragma once

#include <ctime>

extern "C" {

// Fills *now as localtime_r would.
typedef void (*CarePlannerClock)(struct tm* now, void* context);

// Sets the clock; NULL restores the system clock.
__attribute__((visibility("default"))) void CarePlannerSetClock(CarePlannerClock clock, void* context);
}
