// The zelkov-sim command line: the emulator's own options, which lead it, and
// the system's switches, which follow.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/trace.h"

namespace hosted {

struct SimOptions {
    sim::MachineConfig machine;
    std::string flash_path = "zelkov-sim.rom";
    std::string trace_path;  // empty: no trace
    sim::EventKinds trace_kinds = sim::kAllEvents;
    std::string exe_path;  // a DOS program to run instead of the hosted build
    bool stats = false;
    std::optional<uint64_t> max_time_ns;  // of emulated time; none: no limit
    bool help = false;
    bool version = false;
    // The system's argv: the launcher's own argv[0], then its switches.
    std::vector<std::string> system_args;
};

// Parses the launcher's argv (argv[0] first).  Returns the reason the command
// line was refused, or an empty string.
std::string parse_sim_options(std::span<const std::string> argv, SimOptions& options);

// The chip a machine of this configuration has: the named one or the board's
// own; null when a name is unknown.
const sim::ChipInfo* configured_chip(const sim::MachineConfig& config);

// The --help text.
std::string sim_usage();

}  // namespace hosted
