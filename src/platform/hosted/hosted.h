// The hosted build's side of the seam: which emulated PC the system talks to,
// how its exits and halts reach the launcher, and the hooks tests use to feed
// keys and read the console and the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hosted/console.h"

namespace sim {
class Machine;
}

namespace hosted {

// The emulated PC behind the seam; must be set before the system runs.
void attach(sim::Machine* machine);
sim::Machine& machine();
// The file behind the emulated flash, which the system may not open under
// any name or in any mode; null for none.  Throws std::runtime_error when
// the file cannot be found.
void guard_flash_file(const char* path);
// The machine is switched off: the files the system left open are closed,
// its memory blocks freed, and no machine is attached.
void power_off();
// The power failed: as power_off, but a file open for writing keeps only the
// length DOS had recorded for it, none.
void power_fail();

// What the cost model of the core's own code (core_time.h) charged since the
// machine was attached: the units of work and their time.
struct CoreWork {
    uint64_t memory_calls = 0;
    uint64_t cpu_calls = 0;
    uint64_t moved_bytes = 0;
    uint64_t messages = 0;
    uint64_t ns = 0;
};
CoreWork core_work();

// plat_exit throws Exit, plat_halt throws Halt; the launcher (or a test)
// catches them where the system's entry was called.
struct Exit {
    int code;
};
struct Halt {};

// Console: by default standard output and error are the process's own, and
// keys come from the terminal (raw, no echo) or, when standard input is not a
// terminal, one byte at a time from it.  Tests may capture the streams and
// script the keys; at the end of the script no key can come (kNoKey).
void capture_console(std::string* out, std::string* err);  // null: the real streams
void script_keys(std::string_view keys);
void use_real_keys();

// Whether the display calls also draw on the user's terminal (/dev/tty); on
// by default.  Tests switch it off so the model alone changes.
void draw_screen_on_terminal(bool on);

// Keys typed on the terminal are not echoed until restore_terminal.
void hide_typed_keys();
// Puts the terminal back as it was found (also run on exit and on signals).
void restore_terminal();

// Back to the state of a new process: the machine switched off, no flash
// file guarded, console and screen reset.  For tests that run the system
// more than once.
void reset();

}  // namespace hosted
