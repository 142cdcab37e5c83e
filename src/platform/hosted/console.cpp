// Console output: writes to file descriptors 1 and 2 in the order they were
// made, so the two streams keep their order on a terminal, or into strings
// a test captures.  Each write takes the board the formatter's and the
// console's time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "hosted/core_time.h"
#include "hosted/hosted.h"
#include "sim/console_time.h"
#include "zelkov/platform.h"

namespace {

std::string* captured_out = nullptr;
std::string* captured_err = nullptr;
int lost_errors[2] = {0, 0};  // standard output, standard error
sim::ConsoleTime console_time;
bool break_echoed = false;
// Whether each stream goes to a file, as its first use in a run found it:
// -1 not looked at yet.
int to_file[2] = {-1, -1};

// The system's messages to a file or a pipe wait here, and go out in one
// write for a stretch of them on one stream: a write for each would cost
// more than the rest of a run's work.  They go out before any other write
// to either stream, before the terminal is drawn on, a key is read or a
// file is opened or written, when the machine is switched off, and on a
// signal that ends the process; not while a trace is written, whose file
// may be one of the streams.
constexpr size_t kGatherSize = 16 * 1024;
char gathered[kGatherSize];
volatile sig_atomic_t gathered_length = 0;  // counts whole messages only
int gathered_stream = hosted::kStandardOutput;

int descriptor(int stream) {
    return stream == hosted::kStandardError ? STDERR_FILENO : STDOUT_FILENO;
}
int& lost_error(int stream) {
    return lost_errors[stream == hosted::kStandardError ? 1 : 0];
}

// As on DOS, a console that cannot be written drops the text and the program
// goes on; the first error is kept for the end of the run.
void write_all(int fd, std::string_view text, int& lost) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (lost == 0) {
                lost = errno;
            }
            return;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}

// Emptied before it is written, so that a signal in the write does not
// write it twice.  Async-signal-safe: the handlers of the signals that end
// the process call it.
void flush_gathered() {
    const auto length = static_cast<size_t>(gathered_length);
    if (length != 0) {
        gathered_length = 0;
        write_all(descriptor(gathered_stream), std::string_view(gathered, length),
                  lost_error(gathered_stream));
    }
}

void gather(int stream, std::string_view text) {
    if (stream != gathered_stream ||
        static_cast<size_t>(gathered_length) + text.size() > kGatherSize) {
        flush_gathered();
    }
    if (text.size() > kGatherSize) {
        write_all(descriptor(stream), text, lost_error(stream));
        return;
    }
    gathered_stream = stream;
    std::memcpy(gathered + gathered_length, text.data(), text.size());
    gathered_length = static_cast<sig_atomic_t>(static_cast<size_t>(gathered_length) + text.size());
    hosted::detail::hold_ending_signals();
}

}  // namespace

namespace hosted {

static_assert(kStandardOutput == CON_STDOUT && kStandardError == CON_STDERR);

void capture_console(std::string* out, std::string* err) {
    captured_out = out;
    captured_err = err;
}

void write_console(int stream, std::string_view text) {
    std::string* captured = stream == kStandardError ? captured_err : captured_out;
    if (captured != nullptr) {
        captured->append(text);
    } else {
        flush_gathered();
        write_all(descriptor(stream), text, lost_error(stream));
    }
}

void flush_console() {
    flush_gathered();
}

int console_lost(int stream) {
    flush_gathered();
    return lost_error(stream);
}

bool console_to_file(int stream) {
    if ((stream == kStandardError ? captured_err : captured_out) != nullptr) {
        return false;
    }
    int& known = to_file[stream == kStandardError ? 1 : 0];
    if (known < 0) {
        struct stat status;
        known = fstat(descriptor(stream), &status) == 0 && !S_ISCHR(status.st_mode) ? 1 : 0;
    }
    return known != 0;
}

namespace detail {

void forget_console_kinds() {
    to_file[0] = -1;
    to_file[1] = -1;
}

void reset_console() {
    flush_gathered();
    capture_console(nullptr, nullptr);
    lost_errors[0] = 0;
    lost_errors[1] = 0;
    forget_console_kinds();
    console_time.reset();
    break_echoed = false;
}

void echo_ctrl_break() {
    if (break_echoed || attached_machine == nullptr) {
        return;
    }
    sim::Machine& machine = *attached_machine;
    const std::optional<uint64_t>& at_ms = machine.faults().ctrl_break_ms;
    if (at_ms && machine.clock().now_ns() >= *at_ms * 1000000) {
        break_echoed = true;
        write_console(kStandardOutput, "^C\n");
    }
}

}  // namespace detail

}  // namespace hosted

// The DOS build writes each line end as CR LF.
void plat_write(int iStream, const char* pch, WORD cch) {
    using namespace hosted::detail;
    const std::string_view text(pch, cch);
    if (iStream == CON_STDOUT && attached_machine != nullptr &&
        attached_machine->bios_area_shows_flash() && hosted::console_to_file(CON_STDOUT)) {
        call_bios("console output to a file", "disk");
    }
    echo_ctrl_break();
    ++work_counts.messages;
    uint64_t ns = kMessageNs;
    const bool to_file = hosted::console_to_file(iStream);
    if (to_file) {
        ns += sim::ConsoleTime::file_ns(text.size() + std::count(text.begin(), text.end(), '\n'));
    } else {
        std::string dos;
        for (const char c : text) {
            dos += c == '\n' ? "\r\n" : std::string_view(&c, 1);
        }
        ns += console_time.screen_ns(dos);
    }
    charge(ns);
    if (to_file && (attached_machine == nullptr || !attached_machine->trace().active())) {
        gather(iStream, text);
    } else {
        hosted::write_console(iStream, text);
    }
}
