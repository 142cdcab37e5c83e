// zelkov-sim under faults and misuse: a chip that never answers, two runs on
// one flash file, a full file system, a trace that cannot be written, output
// files that would block, and command lines DOS could never pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

// The emulated time --stats reports, in seconds.
double emulated_seconds(const SimRun& run) {
    const std::string label = "zelkov-sim: emulated time ";
    const size_t at = run.err.find(label);
    return at == std::string::npos ? -1 : std::strtod(run.err.c_str() + at + label.size(), nullptr);
}

struct StuckCase {
    std::string name;
    std::vector<std::string> fault;
    std::vector<std::string> switches;
    std::vector<std::string> lines;  // on standard output, in order
    double min_seconds;              // emulated
    double max_seconds;
    bool programmed;  // the image reached the flash, but for byte 0x100
};

void PrintTo(const StuckCase& c, std::ostream* out) {
    *out << c.name;
}

class StuckChip : public ::testing::TestWithParam<StuckCase> {};

// Polling gives the chip up after twice its worst case, resets it and takes
// the usual timeout path.
TEST_P(StuckChip, RunEndsFailedInBoundedTime) {
    const StuckCase& c = GetParam();
    const std::vector<uint8_t> chip = factory(kQuarl);
    const std::vector<uint8_t> image = changed(chip, 0, 0x200);
    auto dir = std::make_shared<TempDir>();
    dir->write_file("image.bin", image);
    const SimRun run = run_sim(
        with(with({"--stats", "--fault"}, c.fault), with({"-F:image.bin", "-Q"}, c.switches)), "",
        dir);

    EXPECT_EQ(run.exit_code, 0) << run.err;
    size_t from = 0;
    for (const std::string& line : c.lines) {
        const size_t at = run.out.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << " in:\n" << run.out;
        from = at + line.size();
    }
    EXPECT_TRUE(run.out.ends_with("\nPrograming Failed!\n\n")) << run.out;
    const double seconds = emulated_seconds(run);
    EXPECT_GE(seconds, c.min_seconds) << run.err;
    EXPECT_LE(seconds, c.max_seconds) << run.err;
    std::vector<uint8_t> expected = chip;
    if (c.programmed) {
        expected = overlaid(chip, 0, image);
        expected[0x100] = 0xFF;
    }
    EXPECT_EQ(chip_after(run), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StuckChip,
    ::testing::Values(StuckCase{"program",
                                {"stuck=100"},
                                {},
                                {"00100: Programming Failed due to timeout, Read "},
                                0,
                                10,
                                true},
                      // Each attempt waits 16 s for a sector the chip gives 8 s at most.
                      StuckCase{"erase_with_retries",
                                {"erase-stuck=100"},
                                {"-2"},
                                {"00000: Erase Failed due to timeout, Read ",
                                 "00000: Erase Failed due to timeout, Read ", ", Retry 1\n",
                                 "00000: Erase Failed due to timeout, Read ", ", Retry 2\n",
                                 "Retry Limit exceeded, aborting...\n"},
                                48,
                                50,
                                false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
