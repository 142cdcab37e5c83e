// The promise after a power cut, over random boards, chips, whole images
// (programmed, with -B, with -B:n), partial images that need a merge, and
// cut points: the same command run again leaves the chip exactly the image
// at its offset and every other byte as it was before the first run; and no
// cut leaves a merge file that is whole in length but not in what it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "property_support.h"
#include "sim/chip.h"
#include "sim_run.h"

namespace {

constexpr int kShards = 40;
// A case is three runs (the whole run, measured; the cut; the run again).
// Under --exe one takes about a second of CPU, so the DOS build's shards are
// as many cases, with the measuring run made by the hosted build.
constexpr int kCasesPerShard = 8;
constexpr uint64_t kBaseSeed = 0x7A656C6B6F77ULL;
constexpr int kPowerCut = 75;

constexpr Reach kReaches[] = {
    {"quarl", 0x80000, 0x20000, ""},    {"tavrek", 0x80000, 0x20000, ""},
    {"morva", 0x40000, 0x20000, ""},    {"pellion", 0x20000, 0x20000, ""},
    {"kvtr", 0x20000, 0x8000, "-KVTR"},
};

// A bulk-erase run programs its whole chip however small the image.
constexpr ChipWeight kChipWeights[] = {
    {"am29f010", 8}, {"am29f040", 3}, {"am28f010", 3}, {"am28f020", 1}, {"i28f020", 1},
};

enum class Kind { kWhole, kVerify, kSectorLast, kPartial };

struct Case {
    const Reach* reach;
    const sim::ChipInfo* chip;
    Kind kind;
    uint32_t offset;
    uint32_t length;
    uint32_t sector;  // -B:n

    bool sector_options() const {
        return chip->kind == sim::ChipKind::kSectorErase && chip->sector_size <= reach->page_size;
    }
    bool merges() const { return length != chip->size && chip->sector_size > reach->page_size; }
    uint32_t merge_begin() const {
        const uint32_t unit = std::max(chip->sector_size, reach->page_size);
        return offset / unit * unit;
    }
    uint32_t merge_end() const {
        const uint32_t unit = std::max(chip->sector_size, reach->page_size);
        return (offset + length + unit - 1) / unit * unit;
    }
};

std::vector<std::string> command(const Case& c, const std::vector<std::string>& emulator) {
    std::vector<std::string> args = {"--board", std::string(c.reach->board),
                                     "--chip",  std::string(c.chip->name),
                                     "--flash", "f.rom"};
    args.insert(args.end(), emulator.begin(), emulator.end());
    args.push_back("--");
    if (!c.reach->system_switch.empty()) {
        args.emplace_back(c.reach->system_switch);
    }
    args.insert(args.end(), {"-F:img.bin", "-O:" + hex(c.offset), "-Q"});
    if (c.kind == Kind::kVerify) {
        args.push_back("-B");
    } else if (c.kind == Kind::kSectorLast) {
        args.push_back("-B:" + hex(c.sector));
    }
    return args;
}

std::string command_line(const std::vector<std::string>& args) {
    std::string line = "zelkov-sim";
    for (const std::string& arg : args) {
        line += " " + arg;
    }
    return line;
}

class Draw {
public:
    explicit Draw(std::mt19937_64& rng) : rng_(rng) {}

    uint64_t between(uint64_t low, uint64_t high) {
        return std::uniform_int_distribution<uint64_t>(low, high)(rng_);
    }

    Case run_case() {
        Case c{};
        std::vector<int> weights;
        for (const ChipWeight& w : kChipWeights) {
            weights.push_back(w.weight);
        }
        c.chip = sim::find_chip(
            kChipWeights[std::discrete_distribution<size_t>(weights.begin(), weights.end())(rng_)]
                .chip);
        std::vector<const Reach*> fits;
        for (const Reach& r : kReaches) {
            if (c.chip->size <= r.largest_chip) {
                fits.push_back(&r);
            }
        }
        c.reach = fits[between(0, fits.size() - 1)];
        // A partial image needs a merge where the chip erases more than the
        // window shows; -B:n needs sectors no larger than the window.
        if (c.chip->sector_size > c.reach->page_size && between(0, 1) == 0) {
            c.kind = Kind::kPartial;
        } else {
            c.kind = static_cast<Kind>(between(0, c.sector_options() ? 2 : 1));
        }
        c.length = c.kind == Kind::kPartial
                       ? static_cast<uint32_t>(
                             between(1, std::min<uint32_t>(c.chip->size - 1, c.reach->page_size)))
                       : c.chip->size;
        c.offset = static_cast<uint32_t>(between(0, c.chip->size - c.length));
        c.sector = static_cast<uint32_t>(between(0, c.chip->size / c.chip->sector_size - 1));
        return c;
    }

    std::vector<uint8_t> bytes(uint32_t count) {
        std::vector<uint8_t> result(count);
        for (uint8_t& b : result) {
            b = static_cast<uint8_t>(rng_());
        }
        return result;
    }

private:
    std::mt19937_64& rng_;
};

// From --stats: "flash chip R reads, W writes" and "emulated time S.UUUUUU s".
uint64_t flash_writes(const std::string& err) {
    const std::string label = "reads, ";
    const size_t at = err.rfind(label);
    return at == std::string::npos ? 0 : std::stoull(err.substr(at + label.size()));
}

uint64_t emulated_us(const std::string& err) {
    unsigned long long seconds = 0;
    unsigned long long micros = 0;
    const size_t at = err.rfind("emulated time ");
    if (at == std::string::npos ||
        std::sscanf(err.c_str() + at, "emulated time %llu.%llu", &seconds, &micros) != 2) {
        return 0;
    }
    return seconds * 1000000 + micros;
}

std::vector<std::string> merge_files(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("ZEL")) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

std::string first_difference(const std::vector<uint8_t>& flash,
                             const std::vector<uint8_t>& expected) {
    const auto at = std::mismatch(flash.begin(), flash.end(), expected.begin());
    const auto offset = static_cast<uint32_t>(at.first - flash.begin());
    return "first difference at offset " + hex(offset) + ": flash " + hex(*at.first) +
           ", expected " + hex(*at.second);
}

// Checks one case; the empty text when it kept the promise, else what broke.
std::string check_case(const Case& c, Draw& draw, std::string& cut_command) {
    const std::vector<uint8_t> before = draw.bytes(c.chip->size);
    const std::vector<uint8_t> image = draw.bytes(c.length);
    std::vector<uint8_t> intended = before;
    std::copy(image.begin(), image.end(), intended.begin() + c.offset);

    // The whole run, for how many writes and how long it takes.
    auto whole = std::make_shared<TempDir>();
    whole->write_file("f.rom", before);
    whole->write_file("img.bin", image);
    const SimRun measured = run_sim_binary(ZELKOV_SIM_PATH, command(c, {"--stats"}), "", whole);
    const uint64_t writes = flash_writes(measured.err);
    const uint64_t us = emulated_us(measured.err);
    if (measured.exit_code != 0 || writes == 0 || us == 0) {
        return "the whole run did not go through\n" + measured.out + measured.err;
    }

    // A cut at a write access or, one case in four, at a moment.
    const std::string fault = draw.between(1, 4) == 1
                                  ? "power-off-at=" + std::to_string(draw.between(1, us))
                                  : "power-off=" + std::to_string(draw.between(1, writes));
    auto dir = std::make_shared<TempDir>();
    dir->write_file("f.rom", before);
    dir->write_file("img.bin", image);
    cut_command = command_line(command(c, {"--fault", fault}));
    const SimRun cut = run_sim(command(c, {"--fault", fault}), "", dir);
    if (cut.exit_code != kPowerCut && cut.exit_code != 0) {
        return "the cut run ended with " + std::to_string(cut.exit_code) + "\n" + cut.out + cut.err;
    }
    for (const std::string& name : merge_files(*dir)) {
        const std::vector<uint8_t> merge = dir->read_file(name);
        const std::vector<uint8_t> range(intended.begin() + c.merge_begin(),
                                         intended.begin() + c.merge_end());
        if (!c.merges() || (merge.size() == range.size() && merge != range) ||
            merge.size() > range.size()) {
            return "the cut left a merge file " + name + " of " + std::to_string(merge.size()) +
                   " bytes that does not hold what the flash should";
        }
    }

    const SimRun again = run_sim(command(c, {}), "", dir);
    const std::string line = final_line(again.out);
    if (again.exit_code != 0 || !line.ends_with("Completed OK!")) {
        return "the run again ended with " + std::to_string(again.exit_code) + ", '" + line +
               "'\n" + again.out + again.err;
    }
    const std::vector<uint8_t> flash = dir->read_file("f.rom");
    if (flash != intended) {
        return "the run again completed OK, but " + first_difference(flash, intended);
    }
    if (!merge_files(*dir).empty()) {
        return "the run again ended well and left a merge file";
    }
    return "";
}

class RecoveryProperty : public ::testing::TestWithParam<int> {};

TEST_P(RecoveryProperty, TheSameCommandAfterACutLeavesTheImageAndNothingElseChanged) {
    const uint64_t seed = kBaseSeed + static_cast<uint64_t>(GetParam());
    for (int run = 0; run < kCasesPerShard; ++run) {
        std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                               static_cast<uint32_t>(run)};
        std::mt19937_64 rng(sequence);
        Draw draw(rng);
        const Case c = draw.run_case();
        std::string cut_command;
        const std::string broken = check_case(c, draw, cut_command);
        if (!broken.empty()) {
            std::ostringstream where;
            where << "seed 0x" << std::hex << seed << std::dec << ", case " << run
                  << " (flash and image: random bytes from the case's generator)\n  " << cut_command
                  << "\n  image length " << hex(c.length) << "\n";
            FAIL() << where.str() << broken;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RecoveryProperty, ::testing::Range(0, kShards));

}  // namespace
