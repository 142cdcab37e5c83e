// Faults the emulated PC can be built with, from --fault options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/disk.h"

namespace sim {

struct ChipFaults {
    std::vector<uint32_t> protect;       // chip offsets whose sector is protected
    std::vector<uint32_t> erase_fail;    // bytes that never erase
    std::vector<uint32_t> program_fail;  // bytes that never take a new value
    std::vector<uint32_t> stuck;         // bytes whose program never ends
    std::vector<uint32_t> erase_stuck;   // bytes whose sector's erase never ends
    bool absent = false;                 // nothing answers: the bus floats (FF)
    std::optional<uint16_t> id;          // an unknown chip answering MMDD
};

struct Faults {
    bool v86 = false;         // running under a memory manager: PE set
    bool smi_locked = false;  // Quarl 591 register 0x7C bit 6 stays set
    bool jumper_off = false;  // Morva PL4 off: writes never reach the chip
    // The power fails just after this write access to the flash chip (the
    // first is 1), or at this emulated time; 0 for never.
    uint64_t power_off_write = 0;
    uint64_t power_off_us = 0;
    ChipFaults chip;
    DiskFaults disk;
    std::optional<uint64_t> ctrl_break_ms;  // Ctrl-Break pressed at this emulated time

    bool power_off() const { return power_off_write != 0 || power_off_us != 0; }
};

// Adds one --fault value (v86, smi-locked, jumper-off, absent, id=MMDD,
// protect=OFFSET, erase-fail=OFFSET, program-fail=OFFSET, stuck=OFFSET,
// erase-stuck=OFFSET, write-protect, disk-full=BYTES, bad-sector=NAME@OFFSET,
// not-ready=N, power-off=N, power-off-at=US; offsets in hex, counts in
// decimal).
// Returns an empty string, or the reason it was refused.
std::string add_fault(std::string_view text, Faults& faults);

}  // namespace sim
