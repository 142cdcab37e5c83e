// The DOS a .COM program runs on: the program loaded with its PSP and
// environment, and the int 21h functions such a program uses, over the host's
// files (names as given, relative to the current directory), the console and
// the conventional memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/x86/console.h"
#include "sim/x86/cpu.h"
#include "sim/x86/keyboard.h"

namespace sim::x86 {

// Where DOS puts the program: the environment just below its PSP, the PSP,
// and the program at PSP:0100h; the rest of conventional memory is free.
inline constexpr uint16_t kEnvironmentSegment = 0x0F80;
inline constexpr uint16_t kPspSegment = 0x1000;
inline constexpr uint16_t kComEntry = 0x0100;
inline constexpr size_t kMaxComSize = 0xFF00 - 2;  // the segment less the PSP and a stack word
inline constexpr size_t kMaxCommandTail = 126;

class Dos {
public:
    Dos(Cpu& cpu, Console& console, Keyboard& keyboard);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Loads the program as COMMAND.COM would for "path args...", with the
    // environment strings given; DOS opens none of the hardware files (the
    // host files behind the PC's devices).  Returns why it cannot, or an
    // empty string.
    std::string load(const std::vector<uint8_t>& program, const std::string& path,
                     const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::vector<std::string>& hardware_files);

    // Flushes what the console streams hold back.
    void flush_console();

private:
    void call(Cpu& cpu);
    void file_call(Cpu& cpu, uint8_t function);
    void memory_call(Cpu& cpu, uint8_t function);
    void device_call(Cpu& cpu);
    void write_console(int stream, std::string_view bytes);
    void succeed(Cpu& cpu, uint16_t ax);
    void fail(Cpu& cpu, uint16_t dos_error);
    void fail_errno(Cpu& cpu, int error);
    int open_host(const std::string& name, int flags) const;
    bool input_ready();
    int host_fd(uint16_t handle) const;  // -1 when not a file handle
    uint16_t largest_free() const;

    Cpu& cpu_;
    Console& console_;
    Keyboard& keyboard_;
    std::vector<int> handles_;  // DOS handle -> host descriptor, -1 closed
    std::vector<std::pair<dev_t, ino_t>> hardware_files_;
    std::map<uint16_t, uint16_t> blocks_;  // memory blocks: segment -> paragraphs
    bool pending_cr_[3] = {};              // a CR held back until the next byte shows
};

}  // namespace sim::x86
