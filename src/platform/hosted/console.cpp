// Console output: unbuffered writes to file descriptors 1 and 2, so the two
// streams keep their order on a terminal, or into strings a test captures.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "hosted/hosted.h"
#include "hosted/hosted_internal.h"
#include "zelkov/platform.h"

namespace {

std::string* captured_out = nullptr;
std::string* captured_err = nullptr;

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nowhere left to report it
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
    } else {
        write_all(stream == kStandardError ? STDERR_FILENO : STDOUT_FILENO, text);
    }
}

namespace detail {

void reset_console() {
    capture_console(nullptr, nullptr);
}

}  // namespace detail

}  // namespace hosted

void plat_write(int iStream, const char* pch, WORD cch) {
    hosted::write_console(iStream, std::string_view(pch, cch));
}
