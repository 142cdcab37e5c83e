// CheckChecksum over blocks in the emulated PC's memory, and the one way the
// checksum report itself fails: a page it cannot read.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stand_in_device.h"
#include "support/sim_pc.h"
#include "zelkov/driver.h"
#include "zelkov/settings.h"

namespace {

constexpr LHP kFlashBase = {0x0000, 0xE000};

struct BlockCase {
    const char* name;
    std::vector<uint8_t> bytes;
    BOOL sums_to_zero;
};

// Found by GoogleTest when it prints a parameter; the name stands in for up to 128 KB of bytes.
void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<uint8_t> filled(size_t size, uint8_t value) {
    return std::vector<uint8_t>(size, value);
}

std::vector<uint8_t> with_byte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    // at() throws on an index outside the block, so a mistyped case fails instead of writing past
    // the end.
    bytes.at(at) = value;
    return bytes;
}

class Block : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Block, SumsToZeroModulo256) {
    const BlockCase& c = GetParam();
    SimPC pc;
    // Four pieces of 32 KB make 128 KB, which the largest cases fill completely.
    const LHP buffer = plat_halloc(4, 32768);
    pc.machine().write_memory(LhpFlat(buffer), c.bytes.data(), c.bytes.size());
    BOOL result = FALSE;
    pc.run([&] { result = CheckChecksum(buffer, static_cast<DWORD>(c.bytes.size())); });
    EXPECT_EQ(result, c.sums_to_zero);
}

// 256 bytes of FFh sum to FF00h, whose low byte is 0; 255 of them give FE01h, whose low byte is 1.
// Two bytes of 80h give 100h, which counts as zero because only the low byte matters.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Block,
    ::testing::Values(BlockCase{"empty", {}, TRUE},
                      BlockCase{"erased_256", filled(256, 0xFF), TRUE},
                      BlockCase{"erased_255", filled(255, 0xFF), FALSE},
                      BlockCase{"zeros", filled(0x4000, 0x00), TRUE},
                      BlockCase{"one_byte_changed", with_byte(filled(0x4000, 0x00), 0x1234, 1),
                                FALSE},
                      BlockCase{"carry_into_the_high_byte", {0x80, 0x80}, TRUE},
                      // Blocks over 64 KB cross segments.
                      BlockCase{"last_byte_of_a_page_changed",
                                with_byte(filled(0x20000, 0xFF), 0x1FFFF, 0xFE), FALSE},
                      BlockCase{"whole_page_erased", filled(0x20000, 0xFF), TRUE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChecksumFlash, APageThatCannotBeReadEndsTheReport) {
    SimPC pc;
    bVerbose = 0;
    cbPageSize = 0x20000;
    cbChecksumSize = 0x10000;
    reset_stand_in();
    read_fails = true;
    const MFID device = stand_in(0x80000, 0x10000);
    const LHP buffer = plat_halloc(4, 32768);
    // Starts as TRUE so that the FALSE expected below must come from the call. The range at 21000h
    // lies in the second 128 KB page, and the message names that whole page, not the 100h bytes
    // asked for.
    BOOL result = TRUE;
    EXPECT_EQ(pc.run([&] {
        result = ChecksumFlash(&device, kFlashBase, buffer, 0x21000, 0x100, nullptr);
    }),
              std::nullopt);
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(pc.out(), "Failed to load buffer for 20000 - 3ffff\n");
}

}  // namespace
