// One run of zelkov-sim: the emulated PC built from the options, the system
// run on it, and every way the run can end turned into an exit code.
#pragma once

#include <span>
#include <string>

#include "launcher/sim_options.h"

namespace hosted {

inline constexpr int kExitUsage = 64;      // a bad emulator option, or a file it cannot use
inline constexpr int kExitHalted = 70;     // the system halted the machine
inline constexpr int kExitCrashed = 71;    // the emulated machine crashed
inline constexpr int kExitViolated = 72;   // flash accessed with the cache on or interrupts enabled
inline constexpr int kExitTraceLost = 74;  // a run that ended 0, but its trace is incomplete
inline constexpr int kExitPowerCut = 75;   // the power failed (a fault)
inline constexpr int kExitOutOfTime = 76;  // stopped at --max-time

using SystemEntry = int (*)(int argc, char** argv);

// The whole launcher: parses argv (argv[0] first), shows the help or runs the
// system's entry, and returns the process's exit code.
int launch(std::span<const std::string> argv, SystemEntry entry);

}  // namespace hosted
