// Comparing the flash with an image file (-C): a match on every kind of
// target, merged or not, and the first differing byte on both chip kinds.
// A comparison never writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

// Runs the program with -C against image files and checks its report, its exit code and the chip
// afterwards. Matching cases cut the image out of the factory contents, so file and flash agree;
// differing cases then change one byte of such a slice. The exit code is 0 either way, so the
// outcome has to be read from the output text. In a RangeCase, offset and size place the image,
// while first and last are the range the program reports comparing.
class CompareMatching : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CompareMatching, EndsWithVerifyCompletedOk) {
    const RangeCase& c = GetParam();
    const std::vector<uint8_t> before = factory(c.target);
    const SimRun run =
        run_image(c.target, slice(before, c.offset, c.size), {"-Q", "-C", "-O:" + hex(c.offset)});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.ends_with("Passed.\nVerify Completed OK!\n\n")) << run.out;
    // The ending above covers just the last checksum line; this rules out a failed block before
    // it.
    EXPECT_FALSE(contains(run.out, "FAILED")) << run.out;
    EXPECT_TRUE(contains(run.err, "Comparing flash at offset " + hex(c.first) + " - " +
                                      hex(c.last) + " with file '"))
        << run.err.substr(0, 400);
    EXPECT_TRUE(chip_after(run) == before);
}

// Unmerged ranges end at offset + size - 1, as in 0x1E800 + 0x3000 - 1 = 0x217FF, which crosses
// the page boundary at 0x20000. Merged ones are wider than the image: 0x1000 bytes at 0x20000 on
// kMorva are reported as 0 to 0x3FFFF.
INSTANTIATE_TEST_SUITE_P(
    Targets, CompareMatching,
    ::testing::Values(RangeCase{"quarl_whole_chip", kQuarl, 0, 0x80000, 0, 0x7FFFF},
                      RangeCase{"quarl_across_a_page", kQuarl, 0x1E800, 0x3000, 0x1E800, 0x217FF},
                      RangeCase{"morva_merged", kMorva, 0x20000, 0x1000, 0, 0x3FFFF},
                      RangeCase{"kvtr_across_a_page", kKvtr, 0x7F80, 0x100, 0x7F80, 0x807F},
                      RangeCase{"kvtr_am28f010_merged", kKvtr28F010, 0x9000, 0x100, 0, 0x1FFFF},
                      RangeCase{"prom", kProm, 0x2345, 0x1000, 0x2345, 0x3344}),
    [](const auto& info) { return info.param.name; });

struct DifferCase {
    std::string name;
    Target target;
    std::string line;  // before the two bytes
    std::string between;
};

void PrintTo(const DifferCase& c, std::ostream* out) {
    *out << c.name;
}

class CompareDiffering : public ::testing::TestWithParam<DifferCase> {};

// The image differs from the flash at 0x20010 only.
TEST_P(CompareDiffering, NamesTheByteAndEndsWithVerifyFailed) {
    const DifferCase& c = GetParam();
    const std::vector<uint8_t> before = factory(c.target);
    std::vector<uint8_t> image = slice(before, 0x1E800, 0x3000);
    // Index 0x1810 of the slice; XOR with a nonzero value makes the byte differ whatever it held.
    image[0x20010 - 0x1E800] ^= 0x5A;
    const SimRun run = run_image(c.target, image, {"-Q", "-C", "-O:1E800"});
    EXPECT_EQ(run.exit_code, 0);
    // The file's byte comes first, then the flash's. Matching the whole output also shows that no
    // checksum lines are printed after a mismatch.
    EXPECT_EQ(run.out, c.line + hex_byte(image[0x20010 - 0x1E800]) + c.between +
                           hex_byte(before[0x20010]) + "\nVerify Failed!\n\n");
    EXPECT_TRUE(chip_after(run) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, CompareDiffering,
    ::testing::Values(DifferCase{"sector_erase", kQuarl, "20010: Verify Byte ", " Failed, Read "},
                      DifferCase{"bulk_erase", kMorva, "20010: Verifying Byte ", " failed, read "}),
    [](const auto& info) { return info.param.name; });

}  // namespace
