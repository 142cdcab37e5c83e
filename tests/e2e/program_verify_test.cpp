// Programming and verifying (-B, -B:n), and programming with one sector
// masked (-M:n) or excluded (-X:n).  Which bytes a pass worked on shows in
// its progress lines, one every 256 bytes it did not skip.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

const std::string kPassHeader = "Programming: Flash offset ";

// The stderr of each pass, in order.
std::vector<std::string> passes(const std::string& err) {
    std::vector<std::string> result;
    for (size_t at = err.find(kPassHeader); at != std::string::npos;) {
        const size_t next = err.find(kPassHeader, at + 1);
        result.push_back(err.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    return result;
}

// The offsets of a pass's progress lines.
std::vector<uint32_t> progress(const std::string& pass) {
    static const std::regex line("([0-9A-F]{5}): (Programming|Verifying) +\r");
    std::vector<uint32_t> offsets;
    for (std::sregex_iterator it(pass.begin(), pass.end(), line), end; it != end; ++it) {
        offsets.push_back(std::stoul((*it)[1].str(), nullptr, 16));
    }
    return offsets;
}

TEST(ProgramAndVerify, WithoutASectorProgramsThenVerifiesOnce) {
    const std::vector<uint8_t> image = changed(factory(kPellion), 0, 0x20000);
    const SimRun run = run_image(kPellion, image, {"-Q", "-B"});
    EXPECT_EQ(run.exit_code, 0);
    const std::vector<std::string> both = passes(run.err);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(contains(both[0], "00000: Programming"));
    EXPECT_TRUE(contains(both[1], "00000: Verifying"));
    EXPECT_FALSE(contains(run.out, "Masked"));
    // One checksum report after each pass.
    EXPECT_EQ(count(run.out, "Checksuming: "), 4u);
    EXPECT_TRUE(run.out.ends_with("Programing and Verify Completed OK!\n\n")) << run.out;
    EXPECT_TRUE(chip_after(run) == image);
}

struct AroundCase {
    std::string name;
    Target target;
    uint32_t offset;
    uint32_t size;
    uint32_t sector;  // n of -B:n, in the programmer's units
    uint32_t unit;
};

void PrintTo(const AroundCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramAndVerifyAround : public ::testing::TestWithParam<AroundCase> {};

// All but sector n, programmed and verified; then sector n alone.
TEST_P(ProgramAndVerifyAround, WritesSectorNLast) {
    const AroundCase& c = GetParam();
    const std::vector<uint8_t> before = factory(c.target);
    const std::vector<uint8_t> image = changed(before, c.offset, c.size);
    const SimRun run =
        run_image(c.target, image, {"-Q", "-O:" + hex(c.offset), "-B:" + hex(c.sector)});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.ends_with("Programing and Verify Completed OK!\n\n"));
    const std::vector<std::string> four = passes(run.err);
    ASSERT_EQ(four.size(), 4u);
    const uint32_t first = c.sector * c.unit;
    const uint32_t last = first + c.unit - 1;
    const char* labels[] = {"Programming", "Verifying", "Programming", "Verifying"};
    for (size_t pass = 0; pass < 4; ++pass) {
        const std::vector<uint32_t> offsets = progress(four[pass]);
        EXPECT_FALSE(offsets.empty()) << "pass " << pass + 1;
        for (const uint32_t o : offsets) {
            const bool in_sector = o >= first && o <= last;
            EXPECT_EQ(in_sector, pass >= 2) << "pass " << pass + 1 << " at " << hex(o);
        }
        EXPECT_TRUE(contains(four[pass], labels[pass])) << "pass " << pass + 1;
    }
    EXPECT_TRUE(chip_after(run) == overlaid(before, c.offset, image));
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, ProgramAndVerifyAround,
    ::testing::Values(AroundCase{"pellion_whole_chip", kPellion, 0, 0x20000, 3, 0x4000},
                      AroundCase{"quarl_two_sectors", kQuarl, 0x1E800, 0x3000, 2, 0x10000},
                      AroundCase{"kvtr_whole_chip", kKvtr, 0, 0x20000, 5, 0x4000}),
    [](const auto& info) { return info.param.name; });

// The first pass fails on sector 0: nothing more runs.
TEST(ProgramAndVerifySequence, AFailedFirstPassEndsIt) {
    Target faulty = kPellion;
    faulty.args = with({"--fault", "protect=0"}, kPellion.args);
    const SimRun run = run_image(faulty, changed(factory(kPellion), 0, 0x20000), {"-Q", "-B:3"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(passes(run.err).size(), 1u);
    EXPECT_EQ(run.out, "00000: Sector Protected!\nPrograming and Verify Failed!\n\n");
}

struct MaskCase {
    std::string switch_;
    bool sector_3_from_image;  // and every other sector from the flash
};

void PrintTo(const MaskCase& c, std::ostream* out) {
    *out << c.switch_;
}

class OneSector : public ::testing::TestWithParam<MaskCase> {};

// The skipped sectors are neither erased nor written: they keep their bytes.
TEST_P(OneSector, IsTheOnlyOneWrittenOrTheOnlyOneKept) {
    const MaskCase& c = GetParam();
    const std::vector<uint8_t> before = factory(kPellion);
    const std::vector<uint8_t> image = changed(before, 0, 0x20000);
    const SimRun run = run_image(kPellion, image, {"-Q", c.switch_});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.ends_with("Programing Completed OK!\n\n"));
    const std::vector<uint8_t> chip = chip_after(run);
    for (uint32_t sector = 0; sector < 8; ++sector) {
        const bool from_image = (sector == 3) == c.sector_3_from_image;
        EXPECT_TRUE(slice(chip, sector * 0x4000, 0x4000) ==
                    slice(from_image ? image : before, sector * 0x4000, 0x4000))
            << "sector " << sector;
    }
    // Each skipped sector is named once, at its first byte.
    EXPECT_EQ(count(run.out, " Masked\n"), c.sector_3_from_image ? 7u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Switches, OneSector,
                         ::testing::Values(MaskCase{"-M:3", true}, MaskCase{"-X:3", false}));

// The emulator's own lines: what --stats said about the run.
std::string stats_lines(const std::string& err) {
    std::string lines;
    for (size_t at = err.find("zelkov-sim: "); at != std::string::npos;
         at = err.find("zelkov-sim: ", at + 1)) {
        lines += err.substr(at, err.find('\n', at) - at + 1);
    }
    return lines;
}

class WholeChip : public ::testing::TestWithParam<Target> {};

// A trace turns off the machine's answering of waiting reads in one step: the
// run with one reads every waiting byte on its own, and must come to the same
// access counts, the same emulated time and the same flash.
TEST_P(WholeChip, ProgramAndVerifyIsTheSameWithATrace) {
    Target plain = GetParam();
    plain.args = with({"--stats"}, plain.args);
    Target traced = plain;
    traced.args = with({"--trace", "trace.txt", "--trace-filter", "config"}, plain.args);
    const std::vector<uint8_t> image = changed(factory(plain), 0, plain.chip_size);
    const SimRun quiet = run_image(plain, image, {"-Q", "-B"});
    const SimRun watched = run_image(traced, image, {"-Q", "-B"});
    for (const SimRun* run : {&quiet, &watched}) {
        EXPECT_EQ(run->exit_code, 0) << run->out;
        EXPECT_TRUE(chip_after(*run) == image);
    }
    EXPECT_TRUE(contains(stats_lines(quiet.err), "emulated time ")) << quiet.err;
    EXPECT_EQ(stats_lines(quiet.err), stats_lines(watched.err));
    EXPECT_EQ(quiet.out, watched.out);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WholeChip, ::testing::Values(kQuarl, kMorva),
                         [](const auto& info) { return info.param.name; });

}  // namespace
