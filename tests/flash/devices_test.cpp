// The device table: each chip identified as its own row on a board or card
// whose window reaches it, and each kind's read routine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "flash_rig.h"
#include "zelkov/machine.h"
#include "zelkov/platform.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

struct RowCase {
    ChipSetup setup;
    int iRow;
    const char* pszDetected;
};

void PrintTo(const RowCase& c, std::ostream* out) {
    PrintTo(c.setup, out);
}

class DeviceRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(DeviceRowTest, IdentifiesItsRowAndLeavesReadMode) {
    const RowCase& c = GetParam();
    bVerbose = VERBOSE_MACHINE;
    FlashRig rig(c.setup);

    ASSERT_EQ(rig.device(), &aMfids[c.iRow]);
    // After the machine detection lines.
    EXPECT_THAT(rig.identify_out(), EndsWith(c.pszDetected));
    EXPECT_THAT(rig.identify_err(), Not(HasSubstr("No recognised flash")));
    // Back in read mode: the array shows through, not the identifier bytes.
    const std::vector<uint8_t> chip = rig.chip();
    EXPECT_EQ(rig.Read(0, 0x100), std::vector<uint8_t>(chip.begin(), chip.begin() + 0x100));
    rig.ExpectCleanBracket();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceRowTest,
    ::testing::Values(
        RowCase{{"pellion", "am29f010"},
                0,
                "Flash Device 'AMD Am29F010' Detected, size 20000, sector size 4000\n"},
        RowCase{{"kvtr", "am29f010", MC_KVTR},
                0,
                "Flash Device 'AMD Am29F010' Detected, size 20000, sector size 4000\n"},
        RowCase{{"quarl", "am29f040"},
                1,
                "Flash Device 'AMD Am29F040' Detected, size 80000, sector size 10000\n"},
        RowCase{{"morva", "i28f020"},
                2,
                "Flash Device 'Intel 28F020' Detected, size 40000, sector size 40000\n"},
        RowCase{{"prom", "am28f010", MC_PROM},
                3,
                "Flash Device 'AMD 28F010' Detected, size 20000, sector size 20000\n"},
        RowCase{{"tavrek", "am28f020"},
                4,
                "Flash Device 'AMD 28F020' Detected, size 40000, sector size 40000\n"}));

struct UnknownCase {
    ChipSetup setup;
    const char* pszId;
};

void PrintTo(const UnknownCase& c, std::ostream* out) {
    *out << c.pszId;
}

class UnknownIdTest : public ::testing::TestWithParam<UnknownCase> {};

// Both identifier bytes must match one row.
TEST_P(UnknownIdTest, MatchesNoRow) {
    FlashRig rig(GetParam().setup, {GetParam().pszId});
    EXPECT_EQ(rig.device(), nullptr);
    EXPECT_THAT(rig.identify_err(), HasSubstr("No recognised flash detected.\n"));
}

INSTANTIATE_TEST_SUITE_P(HalfMatches, UnknownIdTest,
                         ::testing::Values(UnknownCase{{"quarl", "am29f040"}, "id=01BD"},
                                           UnknownCase{{"morva", "i28f020"}, "id=8920"}));

class ReadTest : public ::testing::TestWithParam<ChipSetup> {};

// Each kind's read routine: 0x4000 bytes at 0x24000 are page 1 from window
// offset 0x4000.
TEST_P(ReadTest, CopiesRangeOfItsPage) {
    FlashRig rig(GetParam());
    const std::vector<uint8_t> chip = rig.chip();

    EXPECT_EQ(rig.Read(0x24000, 0x4000),
              std::vector<uint8_t>(chip.begin() + 0x24000, chip.begin() + 0x28000));
    rig.ExpectCleanBracket();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadTest,
                         ::testing::Values(ChipSetup{"quarl", "am29f040"},
                                           ChipSetup{"morva", "i28f020"}));

// A bulk-erase chip left showing its identifier is put back in read mode.
TEST(ReadRoutine, BulkEraseChipBackInReadMode) {
    FlashRig rig({"morva", "i28f020"});
    const std::vector<uint8_t> chip = rig.chip();
    disable_shadowing();
    WriteByteToFlash(lhpMainFlashBase, 0x90);
    ASSERT_EQ(plat_peekb(lhpMainFlashBase), 0x89);
    enable_shadowing();

    EXPECT_EQ(rig.Read(0x24000, 0x4000),
              std::vector<uint8_t>(chip.begin() + 0x24000, chip.begin() + 0x28000));
    rig.ExpectCleanBracket();
}

}  // namespace
