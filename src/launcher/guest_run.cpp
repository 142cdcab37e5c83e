// The guest's console is the hosted platform's: the process's standard
// streams, its keys, and the same 25 x 80 screen the hosted build draws.
#include "launcher/guest_run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "hosted/hosted.h"
#include "sim/x86/run_com.h"
#include "sim/x86/unicorn_library.h"

namespace hosted {
namespace {

class HostedConsole final : public sim::x86::Console {
public:
    void write(int stream, std::string_view bytes) override { write_console(stream, bytes); }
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

std::vector<uint8_t> read_program(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::invalid_argument("cannot read the program '" + path +
                                    "': " + std::strerror(errno));
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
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

int run_guest(const SimOptions& options, sim::Machine& machine) {
    sim::x86::ComProgram program;
    program.bytes = read_program(options.exe_path);
    program.path = std::filesystem::absolute(options.exe_path).string();
    program.args.assign(options.system_args.begin() + 1, options.system_args.end());
    program.env = environment();
    program.hardware_files = {options.flash_path};
    HostedConsole console;
    const sim::x86::Ending ending = sim::x86::run_com(machine, console, program);
    if (ending.kind == sim::x86::Ending::Kind::kHalt) {
        throw Halt{};
    }
    return ending.code;
}

}  // namespace hosted
