// The dry run: with writes disabled no store reaches the window, neither
// command nor data, on either kind of chip; the chip is only read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "flash_rig.h"

namespace {

struct DryRunCase {
    ChipSetup setup;
    BOOL bResult;
    const char* pszOut;  // with the image's and the chip's byte 0
};

void PrintTo(const DryRunCase& c, std::ostream* out) {
    PrintTo(c.setup, out);
}

class DryRunTest : public ::testing::TestWithParam<DryRunCase> {};

TEST_P(DryRunTest, StoresNothingInTheWindow) {
    const DryRunCase& c = GetParam();
    FlashRig rig(c.setup, {}, std::nullopt, true);
    bNoWrite = TRUE;
    const std::vector<uint8_t> before = rig.chip();
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize, 0x33);
    // An array byte where the protection status would be read, and a first
    // byte that differs from the image.
    ASSERT_NE(before[2], 0x00);
    ASSERT_NE(before[0], image[0]);

    EXPECT_EQ(rig.Unit(image, 0, rig.unit(), WRQUAL_PROGRAM), c.bResult);
    char szOut[80];
    std::snprintf(szOut, sizeof szOut, c.pszOut, image[0], before[0]);
    EXPECT_EQ(rig.pc().out(), szOut);
    EXPECT_EQ(
        std::count_if(rig.pc().events().begin(), rig.pc().events().end(),
                      [](const sim::Event& e) { return e.kind == sim::EventKind::kWindowWrite; }),
        0);
    EXPECT_EQ(rig.chip(), before);
    rig.ExpectCleanBracket();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DryRunTest,
    ::testing::Values(
        // No probe, no erase, no program: the unit is done.
        DryRunCase{{"pellion", "am29f010"}, TRUE, ""},
        // No fill, no erase, no pulse: the first byte unlike the image ends the page.
        DryRunCase{
            {"morva", "i28f020"}, FALSE, "00000: Programing Byte %02X failed, read %02X\n"}));

}  // namespace
