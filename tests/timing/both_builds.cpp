/*
 * Runs the emulator binary on one run kind and collects its exit, output, flash file and
 * statistics. A first run reads the chip so that the input files can be cut to its size; the
 * second is the one measured, and its numbers are parsed from standard error. Output from two such
 * runs can then be normalised and compared as text.
 */
#include "timing/both_builds.h"

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>

#include "support/temp_dir.h"

namespace timing {
namespace {

constexpr uint32_t kFullSize = 0x80000;
constexpr uint32_t kOneSize = 0x10000;

// Each 256-byte block holds every byte value once, as 167 is odd, and each block is shifted by 13
// from the one before: byte 0 is 0, byte 1 is 167 and byte 256 is 13. The pattern repeats after 64
// KB.
std::vector<uint8_t> pattern(uint32_t size) {
    std::vector<uint8_t> image(size);
    for (uint32_t i = 0; i < size; ++i) {
        image[i] = static_cast<uint8_t>(i * 167 + (i >> 8) * 13);
    }
    return image;
}

// Returns the word after the first match, or an empty string if the option is absent or is the
// last word.
std::string option_value(const RunKind& kind, const std::string& option) {
    for (size_t i = 0; i + 1 < kind.sim_options.size(); ++i) {
        if (kind.sim_options[i] == option) {
            return kind.sim_options[i + 1];
        }
    }
    return "";
}

// The chip's size: what a read of it wrote (none on a PC with no flash).
uint32_t chip_size(const std::shared_ptr<TempDir>& dir) {
    return dir->exists("factory.bin")
               ? static_cast<uint32_t>(std::filesystem::file_size(*dir / "factory.bin"))
               : kFullSize;
}

// Takes the last occurrence of the label, so earlier output containing the same words does not
// matter. stod stops at the first character that is not part of the number; -1 means the label is
// missing.
double number_after(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    return at == std::string::npos ? -1 : std::stod(text.substr(at + label.size()));
}

}  // namespace

std::string unavailable() {
    if (!std::filesystem::exists(ZELKOV_DOS_COM)) {
        return ZELKOV_DOS_COM " is not built (cmake --preset dos needs g++-multilib)";
    }
    return "";
}

BuildRun run_build(const RunKind& kind, bool exe) {
    auto dir = std::make_shared<TempDir>();
    std::vector<std::string> read = kind.sim_options;
    read.push_back("--");
    read.insert(read.end(), kind.read_switches.begin(), kind.read_switches.end());
    read.push_back("-R:factory.bin");
    // This read uses the hosted build even when exe is set, so both builds start from files made
    // the same way. It must come before chip_size, which measures factory.bin.
    run_sim_binary(ZELKOV_SIM_PATH, read, "", dir);
    const std::vector<uint8_t> full = pattern(kFullSize);
    dir->write_file("full.bin",
                    std::span(full.data(), std::min<size_t>(full.size(), chip_size(dir))));
    dir->write_file("one.bin", std::span(full.data(), kOneSize));

    std::vector<std::string> args;
    if (exe) {
        args = {"--exe", ZELKOV_DOS_COM};
    }
    args.push_back("--stats");
    args.insert(args.end(), kind.sim_options.begin(), kind.sim_options.end());
    args.push_back("--");
    args.insert(args.end(), kind.switches.begin(), kind.switches.end());
    BuildRun result;
    result.run = run_sim_binary(ZELKOV_SIM_PATH, args, kind.keys, dir);
    const std::string flash = option_value(kind, "--flash");
    result.flash = dir->read_file(flash.empty() ? "zelkov-sim.rom" : flash);
    const std::string& err = result.run.err;
    result.seconds = number_after(err, "zelkov-sim: emulated time ");
    static const std::regex core(
        R"(the core's own code ([0-9.]+) s: (\d+) memory calls, (\d+) CPU calls, (\d+) bytes moved, (\d+) messages)");
    std::smatch m;
    // If the line is not there, the core's numbers keep their zero defaults.
    if (std::regex_search(err, m, core)) {
        result.core_seconds = std::stod(m[1]);
        result.memory_calls = std::stoull(m[2]);
        result.cpu_calls = std::stoull(m[3]);
        result.moved_bytes = std::stoull(m[4]);
        result.messages = std::stoull(m[5]);
    }
    return result;
}

std::string comparable(const SimRun& run, const std::string& output) {
    static const std::regex merge_name("ZEL[0-9A-Z]{5}");
    static const std::regex timeout_read("(due to timeout, Read )([0-9A-F]{2})");
    std::string text = std::regex_replace(output, merge_name, "ZEL?????");
    const std::string dir = run.dir->path().string();
    for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
        text.replace(at, dir.size(), "DIR");
    }
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), timeout_read);
    size_t at = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        out += text.substr(at, static_cast<size_t>(m.position(2)) - at);
        char hex[3];
        // Clears bit 6 of the status byte, so C4 and 84 both come out as 84. Only the two digits
        // are replaced; the text around them is copied as it is.
        std::snprintf(hex, sizeof hex, "%02X", std::stoi(m[2], nullptr, 16) & ~0x40);
        out += hex;
        at = static_cast<size_t>(m.position(2) + m.length(2));
    }
    return out + text.substr(at);
}

}  // namespace timing
