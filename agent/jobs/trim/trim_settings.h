// Tuning of the TRIM engine, read from "ZelStoCfg.ini" beside the service
// program: one section per supported-drive entry number, section "0" for
// drives without one.
#pragma once

#include <cstdint>
#include <filesystem>

namespace care::host {

struct TrimTuning {
    uint32_t maxRange = 0x1000000;        // bytes of one range at most
    uint32_t minRange = 4096;             // bytes of one range at least
    uint32_t retry = 5;                   // tries per DATA SET MANAGEMENT command
    uint32_t interval = 20;               // milliseconds before every try
    uint32_t timeout = 1;                 // seconds (the file gives minutes)
    uint64_t freeArea = 0x40000000;       // bytes left free beside the filler (the file gives GiB)
    uint32_t entry = 8;                   // 512-byte blocks of range entries per command
};

// Defaults, then the keys of section `section` of `file` when it exists; a
// key missing or 0 keeps its default. Returns 1.
int LoadTrimSettings(TrimTuning& tuning, int section, const std::filesystem::path& file);
// The same from "ZelStoCfg.ini" beside the running program.
int LoadTrimSettings(TrimTuning& tuning, int section);

}  // namespace care::host
