// The checksum report after programming or comparing: one line per block of
// every page the image touches, on the boards (64 KB blocks), the KVTR card
// (16 KB) and the PROM card (one 32 KB block a page).  The factory image
// sums to zero in every block; a changed byte fails its block and nothing
// else.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

std::string block_line(uint32_t first, uint32_t size, bool passed) {
    char text[64];
    std::snprintf(text, sizeof text, "Checksuming: %6X - %6X  : ", first, first + size - 1);
    return text + std::string(passed ? "Passed.\n" : "FAILED!\b.\n");
}

std::string passing_blocks(uint32_t first, uint32_t last, uint32_t size) {
    std::string lines;
    for (uint32_t block = first; block <= last; block += size) {
        lines += block_line(block, size, true);
    }
    return lines;
}

struct BlocksCase {
    std::string name;
    Target target;
    uint32_t offset;
    uint32_t size;
    uint32_t first_block;
    uint32_t last_block;
    uint32_t block_size;
};

void PrintTo(const BlocksCase& c, std::ostream* out) {
    *out << c.name;
}

class Blocks : public ::testing::TestWithParam<BlocksCase> {};

// Every block of the pages the image touches, those outside it included.
TEST_P(Blocks, CoverTheImagesPagesWhole) {
    const BlocksCase& c = GetParam();
    const SimRun run = run_image(c.target, slice(factory(c.target), c.offset, c.size),
                                 {"-Q", "-C", "-O:" + hex(c.offset)});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, passing_blocks(c.first_block, c.last_block, c.block_size) +
                           "Verify Completed OK!\n\n");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Blocks,
    ::testing::Values(
        BlocksCase{"whole_chip", kQuarl, 0, 0x80000, 0, 0x70000, 0x10000},
        BlocksCase{"within_one_page", kQuarl, 0x21000, 0x100, 0x20000, 0x30000, 0x10000},
        BlocksCase{"parts_of_three_pages", kQuarl, 0x1F000, 0x22000, 0, 0x50000, 0x10000},
        BlocksCase{"kvtr", kKvtr, 0x7F80, 0x100, 0, 0xC000, 0x4000},
        BlocksCase{"prom", kProm, 0x2345, 0x100, 0, 0, 0x8000}),
    [](const auto& info) { return info.param.name; });

// The block does not sum to zero, but the programming itself succeeded.
TEST(Checksum, AChangedByteFailsItsBlockOnly) {
    const std::vector<uint8_t> before = factory(kPellion);
    std::vector<uint8_t> image = slice(before, 0x8000, 0x1000);
    image[0x123] += 1;
    const SimRun run = run_image(kPellion, image, {"-Q", "-O:8000"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, block_line(0, 0x10000, false) + block_line(0x10000, 0x10000, true) +
                           "Programing Completed OK!\n\n");
    EXPECT_TRUE(chip_after(run) == overlaid(before, 0x8000, image));
}

TEST(Checksum, VerboseNamesTheRangeAndEachPage) {
    const SimRun run = run_image(kQuarl, slice(factory(kQuarl), 0x21000, 0x100),
                                 {"-Q", "-C", "-O:21000", "-V:16"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains(run.err,
                         "Checksumming: Flash offset 21000 - 210FF, Page 1-1,\n"
                         " Page Size 128k, Checksum size 64k\n"))
        << run.err.substr(0, 400);
    EXPECT_EQ(run.out, "Checksumming: Flash offset 20000 - 3FFFF, Page 1\n" +
                           passing_blocks(0x20000, 0x30000, 0x10000) + "Verify Completed OK!\n\n");
}

}  // namespace
