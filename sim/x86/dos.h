// The DOS a .COM program runs on: the program loaded with its PSP and
// environment, and the int 21h functions such a program uses, over the host's
// files (names as given, relative to the current directory), the console and
// the conventional memory.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/console_time.h"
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

// A DOS name on the host: the same name, with DOS's path separator (a
// backslash) as the host's '/'.  A drive letter is not special: A:\X is A:/X,
// the file X in a directory named "A:", which this DOS has not.
inline std::string host_name(std::string name) {
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    return name;
}

// Why an argument cannot reach a DOS program, which has its arguments as one
// command tail split on blanks; empty when it can.
inline std::string argument_refusal(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\r\n") == std::string::npos) {
        return {};
    }
    return "the argument '" + arg + "' cannot reach a DOS program: DOS splits on blanks";
}

// Why a program file of size bytes cannot be loaded; empty when it can.
inline std::string com_size_refusal(const std::string& path, uint64_t size) {
    if (size >= 1 && size <= kMaxComSize) {
        return {};
    }
    return "a .COM program holds 1 to " + std::to_string(kMaxComSize) + " bytes; '" + path +
           "' holds " + std::to_string(size);
}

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
    // The power failed: each file open for writing keeps the length its
    // directory entry held, that of its last close (0 for one made by this
    // open); the rest of what was written is lost.
    void power_off();

    // How far the program's own memory block reaches into its segment, in
    // bytes: a .COM that shrank its block keeps its stack at the top of it.
    uint32_t program_block_bytes() const;

private:
    void call(Cpu& cpu);
    const char* bios_service_of(Cpu& cpu, uint8_t function);
    void std_con_output(Cpu& cpu);
    void raw_con_input(Cpu& cpu);
    void std_con_input_no_echo(Cpu& cpu);
    void std_con_string_output(Cpu& cpu);
    void std_con_input_status(Cpu& cpu);
    void set_interrupt_vector(Cpu& cpu);
    void get_time(Cpu& cpu);
    void get_version(Cpu& cpu);
    void get_interrupt_vector(Cpu& cpu);
    void creat(Cpu& cpu);
    void open(Cpu& cpu);
    void close(Cpu& cpu);
    void read(Cpu& cpu);
    void write(Cpu& cpu);
    void unlink(Cpu& cpu);
    void lseek(Cpu& cpu);
    void chmod(Cpu& cpu);
    void ioctl(Cpu& cpu);
    void alloc(Cpu& cpu);
    void dealloc(Cpu& cpu);
    void setblock(Cpu& cpu);
    void exit(Cpu& cpu);
    void rename(Cpu& cpu);
    void create_new_file(Cpu& cpu);

    struct Interrupted;
    Interrupted keep(Cpu& cpu, uint8_t how);
    void resume(Cpu& cpu, const Interrupted& interrupted);
    bool ctrl_break(Cpu& cpu);
    void break_returned(Cpu& cpu);
    void enter_handler(Cpu& cpu, uint8_t vector, uint16_t back);
    bool critical(Cpu& cpu, DiskError error, uint8_t how);
    void critical_answered(Cpu& cpu);
    std::string name_at_ds_dx(Cpu& cpu);
    void open_handle(Cpu& cpu, int flags);
    bool is_hardware(const struct stat& status) const;
    bool is_hardware_file(const std::string& name) const;
    void write_console(int stream, std::string_view bytes);
    void succeed(Cpu& cpu, uint16_t ax);
    void fail(Cpu& cpu, uint16_t dos_error);
    void fail_errno(Cpu& cpu, int error);
    void fail_name(Cpu& cpu, const std::string& name, int error);
    int open_host(const std::string& name, int flags) const;
    bool input_ready();
    int host_fd(uint16_t handle) const;  // -1 when not a file handle
    uint16_t largest_free() const;

    Cpu& cpu_;
    Console& console_;
    Keyboard& keyboard_;
    std::vector<int> handles_;        // DOS handle -> host descriptor, -1 closed
    std::vector<std::string> names_;  // DOS handle -> the name it was opened by
    std::vector<off_t> lengths_;  // by handle: the length DOS records at the close; -1 read only
    // The call whose critical-error handler runs: how it was raised and
    // the registers it had.
    struct Interrupted {
        uint8_t how;
        std::array<uint32_t, 13> regs;
    };
    std::optional<Interrupted> critical_;
    int retries_ = 0;
    std::optional<Interrupted> breaking_;  // the call whose int 23h handler runs
    bool break_taken_ = false;
    std::vector<std::pair<dev_t, ino_t>> hardware_files_;
    std::map<uint16_t, uint16_t> blocks_;  // memory blocks: segment -> paragraphs
    bool pending_cr_[3] = {};              // a CR held back until the next byte shows
    ConsoleTime console_time_;
};

}  // namespace sim::x86
