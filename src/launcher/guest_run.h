// zelkov-sim --exe: a DOS program (ZELKOV.COM) run by the emulated PC's own
// x86 CPU, in place of the hosted build of the system.
#pragma once

#include "launcher/sim_options.h"
#include "sim/machine.h"

namespace hosted {

// Whether this zelkov-sim was built with the x86 CPU (libunicorn).
bool guest_cpu_available();

// Runs options.exe_path with options.system_args (after argv[0]) on the
// machine and returns its exit code.  Throws Halt when it halts the machine,
// sim::Crash when the machine crashes, std::invalid_argument when the
// program cannot be run at all.
int run_guest(const SimOptions& options, sim::Machine& machine);

}  // namespace hosted
