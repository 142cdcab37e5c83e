// Whole chips programmed unit by unit, in ascending order as the transfer
// layer presents them, then verified: on both kinds of chip, on the boards'
// 128 KB page and the cards' 32 KB page.
#include <gtest/gtest.h>

#include "flash_rig.h"

namespace {

class WholeChipTest : public ::testing::TestWithParam<ChipSetup> {};

TEST_P(WholeChipTest, HoldsExactlyTheImageAndVerifies) {
    FlashRig rig(GetParam());
    ASSERT_NE(rig.device(), nullptr);
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize);

    EXPECT_TRUE(rig.Units(image, WRQUAL_PROGRAM));
    EXPECT_EQ(rig.chip(), image);
    EXPECT_TRUE(rig.Units(image, WRQUAL_VERIFY));
    EXPECT_EQ(rig.pc().out(), "");
    rig.ExpectCleanBracket();
}

INSTANTIATE_TEST_SUITE_P(
    Chips, WholeChipTest,
    ::testing::Values(ChipSetup{"pellion", "am29f010"}, ChipSetup{"kvtr", "am29f010", MC_KVTR},
                      ChipSetup{"quarl", "am29f040"}, ChipSetup{"morva", "i28f020"},
                      ChipSetup{"kvtr", "am28f010", MC_KVTR}, ChipSetup{"tavrek", "am28f020"}));

}  // namespace
