// zelkov-sim --exe: a DOS program (ZELKOV.COM) run by the emulated PC's own
// x86 CPU, in place of the hosted build of the system.
#pragma once

#include <string>

#include "launcher/sim_options.h"
#include "sim/machine.h"
#include "sim/x86/stack_use.h"

namespace hosted {

// Why this zelkov-sim cannot run a guest (built without the x86 CPU, or
// libunicorn missing here), with what to install; empty when it can.
std::string guest_cpu_missing();

// Runs options.exe_path with options.system_args (after argv[0]) on the
// machine and returns its exit code; stack is measured once the program has
// run, however it ended.  Throws Halt when it halts the machine, sim::Crash
// when the machine crashes, std::invalid_argument when the program cannot be
// run at all.
int run_guest(const SimOptions& options, sim::Machine& machine, sim::x86::StackUse& stack);

}  // namespace hosted
