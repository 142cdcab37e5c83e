// Runs a DOS .COM program on the emulated PC: its 486, BIOS and DOS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/x86/console.h"
#include "sim/x86/cpu.h"
#include "sim/x86/stack_use.h"

namespace sim::x86 {

struct ComProgram {
    std::vector<uint8_t> bytes;
    std::string path;               // argv[0], as DOS gives it after the environment
    std::vector<std::string> args;  // the command tail, one blank between them
    std::vector<std::string> env;   // "NAME=value"
    // Host files behind the PC's hardware (the flash chip's contents): DOS
    // opens none of them, under any name.
    std::vector<std::string> hardware_files;
};

// Throws std::invalid_argument when DOS could not load the program, and
// Crash when the machine crashes or the program asks for what this PC does
// not offer; *stack, when given, is measured either way once the program
// has run.
Ending run_com(Machine& machine, Console& console, const ComProgram& program,
               StackUse* stack = nullptr);

}  // namespace sim::x86
