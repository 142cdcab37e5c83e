// What the files of the hosted platform share among themselves: the attached
// machine, far-pointer copies, the user's terminal, the last error, and the
// pieces of hosted::reset().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/machine.h"
#include "zelkov/types.h"

namespace hosted::detail {

// ---- The emulated PC ----
extern sim::Machine* attached_machine;
[[noreturn]] void no_machine();
inline sim::Machine& pc() {
    if (attached_machine == nullptr) {
        no_machine();
    }
    return *attached_machine;
}

// The physical address of a real-mode address.
inline uint32_t physical(LHP lhp) {
    return LhpFlat(lhp) & 0xFFFFF;
}

// Bulk copies between host memory and count bytes from a real-mode far
// pointer: the offset wraps within its segment, as the CPU's does.
void copy_to_memory(LHP lhp, const uint8_t* src, size_t count);
void copy_from_memory(LHP lhp, uint8_t* dst, size_t count);

// On DOS a file call reaches the BIOS's disk services, and so does console
// output once standard output is a file; the clock, its timer services:
// sim::Crash while the BIOS area shows the flash.
inline void call_bios(std::string_view caller, std::string_view service) {
    if (attached_machine != nullptr) {
        attached_machine->call_bios(caller, service);
    }
}

// Ctrl-Break (--fault break=MS) as the system meets it here: once the
// emulated time has come, "^C" at the next console call; the run goes on.
void echo_ctrl_break();

// ---- The user's terminal ----
// Raw keys (no ICANON, no ECHO, ISIG kept) on standard input for one read;
// the terminal is put back when the object goes, or by a signal.
class RawKeys {
public:
    RawKeys();
    ~RawKeys();
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;
};
// Draws on /dev/tty; false when there is none or drawing is off.
bool terminal_can_draw();
void draw_on_terminal(std::string_view escapes);
// The signals that end the process put the console's waiting output out
// and the terminal back first.
void hold_ending_signals();
// Each stream is looked at again at its next use: a new run's may differ.
void forget_console_kinds();

// ---- Errors ----
void set_last_error(int error);

// ---- Back to a new process's state (hosted::reset) ----
void close_all_files();
// The power failed: a file open for writing keeps only what its directory
// entry held, as on DOS: 0 bytes, for every mode that writes makes it new.
void empty_written_files();
void free_all_blocks();
void reset_console();
void reset_keys();
void reset_screen();
void reset_terminal();

}  // namespace hosted::detail
