// The guest's console is the hosted platform's: the process's standard
// streams, its keys, and the same 25 x 80 screen the hosted build draws.
#include "launcher/guest_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "hosted/hosted.h"
#include "launcher/run_files.h"
#include "sim/x86/dos.h"
#include "sim/x86/run_com.h"
#include "sim/x86/unicorn_library.h"

namespace hosted {
namespace {

class HostedConsole final : public sim::x86::Console {
public:
    void write(int stream, std::string_view bytes) override { write_console(stream, bytes); }
    bool to_file(int stream) override { return console_to_file(stream); }
    bool keys_from_keyboard() override { return keys_from_terminal(); }
    int read_key() override {
        const int key = hosted::read_key();
        return key == kNoKey ? sim::x86::kKeyEnd : key;
    }
    bool key_ready() override { return key_waiting(); }
    void clear_screen(uint8_t text, uint8_t background) override {
        colours(text, background);
        hosted::clear_screen();
    }
    void put_cells(int row, int column, char ch, uint8_t text, uint8_t background,
                   int count) override {
        hosted::move_cursor(row + 1, column + 1);
        colours(text, background);
        write_text(std::string(static_cast<size_t>(count), ch).c_str());
    }
    void move_cursor(int row, int column) override { hosted::move_cursor(row + 1, column + 1); }
    // A line end on the bottom row scrolls the hosted screen.
    void scroll_up(uint8_t text, uint8_t background) override {
        colours(text, background);
        hosted::move_cursor(kRows, 1);
        write_text("\n");
    }

private:
    static void colours(uint8_t text, uint8_t background) {
        set_text_colour(text);
        set_background_colour(background);
    }
};

// At most one byte more than a .COM program can hold is read, so that a
// file that grew since the options were checked never fills memory.
std::vector<uint8_t> read_program(const std::string& path) {
    const HeldFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status;
    if (file.fd() < 0 || fstat(file.fd(), &status) != 0) {
        throw std::invalid_argument("cannot read the program '" + path +
                                    "': " + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw std::invalid_argument("the program '" + path + "' is not a regular file");
    }
    std::vector<uint8_t> bytes(sim::x86::kMaxComSize + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(file.fd(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw std::invalid_argument("cannot read the program '" + path +
                                        "': " + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got > sim::x86::kMaxComSize) {
        throw std::invalid_argument(sim::x86::com_size_refusal(path, status.st_size));
    }
    bytes.resize(got);
    return bytes;
}

// DOS's temporary directory is the host's, as the hosted build's is; with its
// separator, so that DOS's names in it read as the host's.
std::vector<std::string> environment() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string temp = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    if (temp.back() != '/') {
        temp += '/';
    }
    return {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\", "TEMP=" + temp};
}

}  // namespace

std::string guest_cpu_missing() {
    return sim::x86::unicorn_missing();
}

int run_guest(const SimOptions& options, sim::Machine& machine, sim::x86::StackUse& stack) {
    sim::x86::ComProgram program;
    program.bytes = read_program(options.exe_path);
    program.path = std::filesystem::absolute(options.exe_path).string();
    program.args.assign(options.system_args.begin() + 1, options.system_args.end());
    program.env = environment();
    program.hardware_files = {options.flash_path};
    HostedConsole console;
    const sim::x86::Ending ending = sim::x86::run_com(machine, console, program, &stack);
    if (ending.kind == sim::x86::Ending::Kind::kHalt) {
        throw Halt{};
    }
    return ending.code;
}

}  // namespace hosted
