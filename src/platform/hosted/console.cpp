// Console output: unbuffered writes to file descriptors 1 and 2, so the two
// streams keep their order on a terminal, or into strings a test captures.
// Each write takes the board the formatter's and the console's time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
    } else if (stream == kStandardError) {
        write_all(STDERR_FILENO, text, lost_errors[1]);
    } else {
        write_all(STDOUT_FILENO, text, lost_errors[0]);
    }
}

int console_lost(int stream) {
    return lost_errors[stream == kStandardError ? 1 : 0];
}

bool console_to_file(int stream) {
    if ((stream == kStandardError ? captured_err : captured_out) != nullptr) {
        return false;
    }
    struct stat status;
    return fstat(stream == kStandardError ? STDERR_FILENO : STDOUT_FILENO, &status) == 0 &&
           !S_ISCHR(status.st_mode);
}

namespace detail {

void reset_console() {
    capture_console(nullptr, nullptr);
    lost_errors[0] = 0;
    lost_errors[1] = 0;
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
    if (hosted::console_to_file(iStream)) {
        ns += sim::ConsoleTime::file_ns(text.size() + std::count(text.begin(), text.end(), '\n'));
    } else {
        std::string dos;
        for (const char c : text) {
            dos += c == '\n' ? "\r\n" : std::string_view(&c, 1);
        }
        ns += console_time.screen_ns(dos);
    }
    charge(ns);
    hosted::write_console(iStream, text);
}
