// The promise of a program run, over random boards, chips, images and
// offsets: a run that completes leaves the image at its offset and every
// other byte of the chip as it was; a run that fails says so, and only when
// a fault of the hardware or an accident of the disk made it fail.  Even a
// failed run leaves the erase units that the image does not touch alone, and
// after an accident of the disk the flash is the old one, the new one, or
// what the run said it holds.  Ctrl-Break changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "property_support.h"
#include "sim/chip.h"
#include "sim_run.h"

namespace {

constexpr int kShards = 40;
constexpr int kRunsPerShard = 50;
// A DOS build run takes about 1.3 s of CPU: three runs a shard, about two
// and a half minutes in all.
constexpr int kDosRunsPerShard = 3;
constexpr uint64_t kBaseSeed = 0x7A656C6B6F76ULL;

constexpr Reach kReaches[] = {
    {"quarl", 0x80000, 0x20000, ""},    {"quarl-old", 0x80000, 0x20000, "-A"},
    {"tavrek", 0x80000, 0x20000, ""},   {"drennat", 0x80000, 0x20000, ""},
    {"morva", 0x40000, 0x20000, ""},    {"pellion", 0x20000, 0x20000, ""},
    {"kvtr", 0x20000, 0x8000, "-KVTR"},
};

// A run costs about a microsecond for each byte of the erase units it
// programs, and a bulk-erase run programs its whole chip however small the
// image, so the small sector-erase chip comes up most.
constexpr ChipWeight kChipWeights[] = {
    {"am29f010", 10}, {"am29f040", 4}, {"am28f010", 2}, {"am28f020", 1}, {"i28f020", 1},
};

// How image lengths and offsets are drawn: small images, boundaries of the
// pages and erase units, full images and unaligned offsets all come up often.
enum class Kind { kFull, kSmall, kNearBoundary, kWithinUnit, kStart, kEnd, kAny };

struct KindWeight {
    Kind kind;
    int weight;
};

constexpr KindWeight kLengths[] = {
    {Kind::kFull, 1},       {Kind::kSmall, 6}, {Kind::kNearBoundary, 6},
    {Kind::kWithinUnit, 5}, {Kind::kAny, 2},
};

constexpr KindWeight kOffsets[] = {
    {Kind::kStart, 2},
    {Kind::kEnd, 1},
    {Kind::kNearBoundary, 3},
    {Kind::kAny, 2},
};

struct Case {
    const Reach* reach;
    const sim::ChipInfo* chip;
    uint32_t offset;
    uint32_t length;
    bool verify;           // -B rather than a plain program
    std::string fault;     // empty: the hardware is sound
    std::string accident;  // of the disk or the keyboard; empty: none

    bool bulk_erase() const { return chip->kind == sim::ChipKind::kBulkErase; }
    uint32_t unit() const { return std::min(chip->sector_size, reach->page_size); }
    // The erase units the image touches: all a run may change.
    uint32_t units_begin() const { return offset / chip->sector_size * chip->sector_size; }
    uint32_t units_end() const {
        const uint32_t end = offset + length;
        return (end + chip->sector_size - 1) / chip->sector_size * chip->sector_size;
    }
};

std::vector<std::string> command(const Case& c) {
    std::vector<std::string> args = {"--board", std::string(c.reach->board),
                                     "--chip",  std::string(c.chip->name),
                                     "--flash", "f.rom"};
    for (const std::string& fault : {c.fault, c.accident}) {
        if (!fault.empty()) {
            args.insert(args.end(), {"--fault", fault});
        }
    }
    args.push_back("--");
    if (!c.reach->system_switch.empty()) {
        args.emplace_back(c.reach->system_switch);
    }
    args.insert(args.end(), {"-F:img.bin", "-O:" + hex(c.offset), "-Q"});
    if (c.verify) {
        args.push_back("-B");
    }
    return args;
}

std::string command_line(const Case& c) {
    std::string line = "zelkov-sim";
    for (const std::string& arg : command(c)) {
        line += " " + arg;
    }
    return line;
}

class Draw {
public:
    explicit Draw(std::mt19937_64& rng) : rng_(rng) {}

    uint32_t between(uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(rng_);
    }
    bool one_in(uint32_t n) { return between(1, n) == 1; }

    // An index into a table of {item, weight}, drawn in proportion to the weights.
    template <typename Table>
    size_t weighted(const Table& table) {
        std::vector<int> weights;
        for (const auto& [item, weight] : table) {
            weights.push_back(weight);
        }
        return std::discrete_distribution<size_t>(weights.begin(), weights.end())(rng_);
    }

    const Reach* reach(const sim::ChipInfo& chip) {
        std::vector<const Reach*> fits;
        for (const Reach& r : kReaches) {
            if (chip.size <= r.largest_chip) {
                fits.push_back(&r);
            }
        }
        return fits[between(0, static_cast<uint32_t>(fits.size() - 1))];
    }

    // A multiple of one of the chip's boundaries, or a byte either side of
    // it; mostly one of the first two, to keep images short.
    uint32_t near_boundary(const Case& c) {
        const uint32_t grains[] = {0x100, c.unit(), c.chip->sector_size, c.reach->page_size};
        const uint32_t grain = grains[between(0, std::size(grains) - 1)];
        const uint32_t count = one_in(3) ? between(0, c.chip->size / grain) : between(1, 2);
        return count * grain + between(0, 2) - 1;  // wraps below 0; the caller clamps
    }

    uint32_t length(const Case& c) {
        const uint32_t size = c.chip->size;
        switch (kLengths[weighted(kLengths)].kind) {
            case Kind::kFull:
                return size;
            case Kind::kSmall:
                return between(1, std::min<uint32_t>(size, 0x200));
            case Kind::kNearBoundary: {
                const uint32_t length = near_boundary(c);
                return length == 0 || length > size ? size : length;
            }
            case Kind::kWithinUnit:
                return between(1, c.unit());
            default:
                return between(1, size);
        }
    }

    uint32_t offset(const Case& c) {
        const uint32_t last = c.chip->size - c.length;
        switch (kOffsets[weighted(kOffsets)].kind) {
            case Kind::kStart:
                return 0;
            case Kind::kEnd:
                return last;  // the image ends at the chip's end
            case Kind::kNearBoundary:
                return std::min(near_boundary(c), last);
            default:
                return between(0, last);
        }
    }

    // A fault that can make the run fail: in the erase units the run works on.
    // Every erase pulse of a bulk-erase chip verifies it from offset 0 up to
    // the first byte still set, for up to 3000 pulses, so a byte that never
    // erases stays near the start there.
    std::string fault(const Case& c) {
        const char* kinds[] = {"program-fail", "erase-fail", "protect"};
        const uint32_t kind = between(0, c.bulk_erase() ? 1 : 2);
        const uint32_t last = c.bulk_erase() && kind == 1 ? 0xFF : c.units_end() - 1;
        return std::string(kinds[kind]) + "=" + hex(between(c.units_begin(), last));
    }

    // An accident of the disk (a bad sector in the image, the floppy taken
    // out at some file call) or Ctrl-Break, at a random moment.
    std::string accident(const Case& c) {
        switch (between(0, 2)) {
            case 0:
                return "bad-sector=img.bin@" + hex(between(0, c.length - 1));
            case 1:
                return "not-ready=" + std::to_string(between(1, 40));
            default:
                return "break=" + std::to_string(between(0, 3000));
        }
    }

    Case run_case() {
        Case c{};
        c.chip = sim::find_chip(kChipWeights[weighted(kChipWeights)].chip);
        c.reach = reach(*c.chip);
        c.length = length(c);
        c.offset = offset(c);
        c.verify = one_in(4);
        if (one_in(10)) {
            c.fault = fault(c);
        }
        if (one_in(6)) {
            c.accident = accident(c);
        }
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

// Where the flash first differs from the expected bytes in [begin, end), or
// end when it does not.
uint32_t first_difference(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& expected,
                          uint32_t begin, uint32_t end) {
    const auto at =
        std::mismatch(flash.begin() + begin, flash.begin() + end, expected.begin() + begin);
    return static_cast<uint32_t>(at.first - flash.begin());
}

std::string difference_at(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& expected,
                          uint32_t at) {
    return "first difference at offset " + hex(at) + ": flash " + hex(flash[at]) + ", expected " +
           hex(expected[at]);
}

// After a disk accident on sound hardware: the flash as it was, the new
// image whole (a verify pass that could not read the file), or what the run
// said it holds when it stopped programming.
std::string flash_as_told(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& before,
                          const std::vector<uint8_t>& expected, const std::string& out) {
    const uint32_t size = static_cast<uint32_t>(flash.size());
    static const std::regex kStopped(
        "Programming stopped: the flash holds the new image at ([0-9A-F]+) - ([0-9A-F]+) and "
        "(its old contents|is erased) at ([0-9A-F]+) - ([0-9A-F]+)\n");
    std::smatch told;
    if (!std::regex_search(out, told, kStopped)) {
        if (first_difference(flash, before, 0, size) == size ||
            first_difference(flash, expected, 0, size) == size) {
            return "";
        }
        return "failed, with the flash neither old nor new, and no word of it\n" + out;
    }
    const uint32_t new_begin = std::stoul(told[1], nullptr, 16);
    const uint32_t new_end = std::stoul(told[2], nullptr, 16) + 1;
    const uint32_t rest_begin = std::stoul(told[4], nullptr, 16);
    const uint32_t rest_end = std::stoul(told[5], nullptr, 16) + 1;
    std::vector<uint8_t> held = before;
    std::copy(expected.begin() + new_begin, expected.begin() + new_end, held.begin() + new_begin);
    if (told[3] == "is erased") {
        std::fill(held.begin() + rest_begin, held.begin() + rest_end, 0xFF);
    }
    const uint32_t at = first_difference(flash, held, 0, size);
    return at == size ? ""
                      : "stopped, but not as told: " + difference_at(flash, held, at) + "\n" + out;
}

// Checks one run; the empty text when it kept the promise, else what broke.
std::string check_run(const Case& c, Draw& draw) {
    auto dir = std::make_shared<TempDir>();
    const std::vector<uint8_t> before = draw.bytes(c.chip->size);
    const std::vector<uint8_t> image = draw.bytes(c.length);
    dir->write_file("f.rom", before);
    dir->write_file("img.bin", image);

    const SimRun run = run_sim(command(c), "", dir);
    const bool disk_accident = !c.accident.empty() && !c.accident.starts_with("break=");
    const std::vector<uint8_t> flash = dir->read_file("f.rom");
    if (flash.size() != before.size()) {
        return "the flash file now holds " + std::to_string(flash.size()) + " bytes";
    }
    std::vector<uint8_t> expected = before;
    std::copy(image.begin(), image.end(), expected.begin() + c.offset);
    // An image or merge file that cannot be used is refused before the flash.
    if ((run.exit_code == 3 || run.exit_code == 5) && disk_accident) {
        const uint32_t at = first_difference(flash, before, 0, c.chip->size);
        return at == c.chip->size ? "" : "refused, but " + difference_at(flash, before, at);
    }
    if (run.exit_code != 0) {
        return "exit code " + std::to_string(run.exit_code) + "\n" + run.out + run.err;
    }
    const std::string operation = c.verify ? "Programing and Verify " : "Programing ";
    const std::string line = final_line(run.out);
    if (line == operation + "Completed OK!") {
        const uint32_t at = first_difference(flash, expected, 0, c.chip->size);
        return at == c.chip->size ? "" : "completed OK, but " + difference_at(flash, expected, at);
    }
    if (line != operation + "Failed!") {
        return "final line '" + line + "'\n" + run.out;
    }
    if (c.fault.empty() && disk_accident) {
        return flash_as_told(flash, before, expected, run.out);
    }
    if (c.fault.empty()) {
        return "failed on sound hardware\n" + run.out;
    }
    for (const auto& [begin, end] :
         {std::pair{0u, c.units_begin()}, std::pair{c.units_end(), c.chip->size}}) {
        const uint32_t at = first_difference(flash, before, begin, end);
        if (at != end) {
            return "failed, and changed flash outside the image's erase units: " +
                   difference_at(flash, before, at);
        }
    }
    return "";
}

class ProgramProperty : public ::testing::TestWithParam<int> {};

TEST_P(ProgramProperty, ImageLandsAtItsOffsetAndNothingElseChanges) {
    const uint64_t seed = kBaseSeed + static_cast<uint64_t>(GetParam());
    const int runs = testing_dos_build() ? kDosRunsPerShard : kRunsPerShard;
    for (int run = 0; run < runs; ++run) {
        // Each run has a generator of its own, so one run can be replayed alone.
        std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                               static_cast<uint32_t>(run)};
        std::mt19937_64 rng(sequence);
        Draw draw(rng);
        const Case c = draw.run_case();
        const std::string broken = check_run(c, draw);
        if (!broken.empty()) {
            std::ostringstream where;
            where << "seed 0x" << std::hex << seed << std::dec << ", run " << run
                  << " (flash and image: random bytes from the run's generator)\n  "
                  << command_line(c) << "\n  image length " << hex(c.length) << "\n";
            FAIL() << where.str() << broken;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, ProgramProperty, ::testing::Range(0, kShards));

}  // namespace
