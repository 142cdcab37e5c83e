// The bulk-erase programmer on the emulated 28F0x0 chips: the zero fill and
// erase carried by the unit at offset 0, the pulse limits and their failure
// lines, verify, and the compare routine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "flash_rig.h"

namespace {

using ::testing::HasSubstr;

const ChipSetup kAm28F010 = {"pellion", "am28f010"};              // one 128 KB page
const ChipSetup kAm28F010OnCard = {"kvtr", "am28f010", MC_KVTR};  // four 32 KB pages
const ChipSetup kAm28F020 = {"tavrek", "am28f020"};               // two 128 KB pages

std::string Line(const char* pszFormat, uint32_t o, unsigned a, unsigned b = 0) {
    char szLine[80];
    std::snprintf(szLine, sizeof szLine, pszFormat, o, a, b);
    return szLine;
}

// Unit 0 zero fills every page of the chip, then erases it, then programs
// page 0; the other pages are left erased for their own units.
TEST(UnitZero, ZeroFillsEveryPageThenErasesThenProgramsItsPage) {
    FlashRig rig(kAm28F010OnCard);
    bVerbose = VERBOSE_FLASH;
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize);

    EXPECT_TRUE(rig.Unit(image, 0, rig.unit(), WRQUAL_PROGRAM));

    std::vector<uint8_t> expected(rig.device()->cbSize, 0xFF);
    std::copy_n(image.begin(), 0x8000, expected.begin());
    EXPECT_EQ(rig.chip(), expected);
    const std::string& err = rig.pc().err();
    size_t at = err.find("Programing page from 0-7FFF\n");
    EXPECT_EQ(at, 0u);
    for (const char* pszStep :
         {"Zero filling page from offset 0-7FFF\n", "Zero filling page from offset 8000-FFFF\n",
          "Zero filling page from offset 10000-17FFF\n",
          "Zero filling page from offset 18000-1FFFF\n", "     : Erasing chip!\r",
          "Programing page from offset 0-7FFF\n"}) {
        at = err.find(pszStep, at);
        EXPECT_NE(at, std::string::npos) << "in order: " << pszStep;
    }
    EXPECT_EQ(rig.pc().out(), "");
    rig.ExpectCleanBracket();
}

// The later units of a run neither fill nor erase: page 1 only.
TEST(LaterUnit, ProgramsItsPageOnly) {
    std::vector<uint8_t> flash(0x40000, 0x00);
    std::fill(flash.begin() + 0x20000, flash.end(), 0xFF);
    FlashRig rig(kAm28F020, {}, flash);
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize);

    EXPECT_TRUE(rig.Unit(image, 0x20000, rig.unit(), WRQUAL_PROGRAM));
    std::copy(image.begin() + 0x20000, image.end(), flash.begin() + 0x20000);
    EXPECT_EQ(rig.chip(), flash);
}

// A byte that never erases: 3000 pulses, each followed by a verify pass that
// ends at that byte, then the failure line.  With the chip at 0x00 the zero
// fill gives each byte only its read command.
TEST(Erase, GivesUpAfter3000Pulses) {
    FlashRig rig(kAm28F010, {"erase-fail=0"}, std::vector<uint8_t>(0x20000, 0x00));
    const uint64_t cWritesBefore = rig.pc().machine().stats().flash_writes;

    EXPECT_FALSE(rig.Unit(TestImage(rig.device()->cbSize), 0, rig.unit(), WRQUAL_PROGRAM));
    EXPECT_EQ(rig.pc().out(), "Chip failed to erase.\n");
    EXPECT_EQ(rig.pc().machine().stats().flash_writes - cWritesBefore, 0x20000u + 3000u * (2 + 1));
    rig.ExpectCleanBracket();
}

// A byte that takes no value fails its zero fill, and the unit ends there:
// no later page is filled and the chip is not erased, so it keeps all but
// the bytes already zeroed.
TEST(ZeroFill, FailureEndsTheUnitBeforeTheErase) {
    std::vector<uint8_t> flash = TestImage(0x40000, 0x5A);
    ASSERT_NE(flash[0x100], 0x00);
    FlashRig rig(kAm28F020, {"program-fail=100"}, flash);
    bVerbose = VERBOSE_FLASH;

    EXPECT_FALSE(rig.Unit(TestImage(rig.device()->cbSize), 0, rig.unit(), WRQUAL_PROGRAM));
    EXPECT_EQ(rig.pc().out(), Line("%05X: Zero Fill failed, read %02X\n", 0x100, flash[0x100]));
    const std::string& err = rig.pc().err();
    EXPECT_THAT(err, HasSubstr("Zero filling page from offset 0-1FFFF\n"));
    EXPECT_EQ(err.find("Zero filling page from offset 20000-3FFFF\n"), std::string::npos);
    EXPECT_EQ(err.find("Erasing chip!"), std::string::npos);
    std::fill_n(flash.begin(), 0x100, 0x00);
    EXPECT_EQ(rig.chip(), flash);
    rig.ExpectCleanBracket();
}

// On page 1 of an erased chip, without the erase of unit 0: the bytes before
// one that never takes its value are programmed, that byte gets 25 pulses
// and the failure line, the page ends there, and the chip is in read mode.
TEST(ProgramPulses, AtMost25ThenTheFailureLine) {
    std::vector<uint8_t> flash(0x40000, 0xFF);
    FlashRig rig(kAm28F020, {"program-fail=20123"}, flash, true);
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize);
    ASSERT_NE(image[0x20123], 0xFF);

    EXPECT_FALSE(rig.Unit(image, 0x20000, rig.unit(), WRQUAL_PROGRAM));
    EXPECT_EQ(rig.pc().out(), Line("%05X: Programing Byte %02X failed, read %02X\n", 0x20123,
                                   image[0x20123], 0xFF));
    std::copy(image.begin() + 0x20000, image.begin() + 0x20123, flash.begin() + 0x20000);
    EXPECT_EQ(rig.chip(), flash);
    const std::vector<FlashAccess> writes = rig.pc().flash_writes();
    EXPECT_EQ(std::count(writes.begin(), writes.end(), FlashAccess{0x20123, 0x40}), 25);
    EXPECT_EQ(rig.Read(0x20000, 0x200),
              std::vector<uint8_t>(flash.begin() + 0x20000, flash.begin() + 0x20200));
    rig.ExpectCleanBracket();
}

struct VerifyCase {
    const char* name;
    DWORD oDiffers;  // a chip byte unlike the image; 0: none
    BOOL bResult;
    bool bLine;
};

void PrintTo(const VerifyCase& c, std::ostream* out) {
    *out << c.name;
}

class VerifyTest : public ::testing::TestWithParam<VerifyCase> {};

// Verify at offset 0 is no program run: no fill, no erase, no command.
TEST_P(VerifyTest, ComparesPageZeroWithoutACommand) {
    const VerifyCase& c = GetParam();
    const std::vector<uint8_t> image = TestImage(0x40000);
    std::vector<uint8_t> flash = image;
    if (c.oDiffers != 0)
        flash[c.oDiffers] = static_cast<uint8_t>(image[c.oDiffers] ^ 0x10);
    FlashRig rig({"morva", "i28f020"}, {}, flash, true);

    EXPECT_EQ(rig.Unit(image, 0, rig.unit(), WRQUAL_VERIFY), c.bResult);
    EXPECT_EQ(rig.pc().out(), c.bLine ? Line("%05X: Verifying Byte %02X failed, read %02X\n",
                                             c.oDiffers, image[c.oDiffers], flash[c.oDiffers])
                                      : "");
    EXPECT_EQ(rig.pc().flash_writes(), std::vector<FlashAccess>{});
    EXPECT_EQ(rig.chip(), flash);
    rig.ExpectCleanBracket();
}

INSTANTIATE_TEST_SUITE_P(Chips, VerifyTest,
                         ::testing::Values(VerifyCase{"same", 0, TRUE, false},
                                           VerifyCase{"differs", 0x1234, FALSE, true},
                                           // beyond page 0: not compared
                                           VerifyCase{"differs_on_page_1", 0x21234, TRUE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The compare routine: 0 for the same bytes, 1 when one differs.
TEST(CompareRoutine, SaysWhetherRangeDiffers) {
    FlashRig rig({"morva", "i28f020"});
    const std::vector<uint8_t> chip = rig.chip();
    std::vector<uint8_t> same(chip.begin() + 0x24000, chip.begin() + 0x28000);
    rig.pc().machine().write_memory(LhpFlat(FlashRig::kBuffer), same.data(), same.size());
    EXPECT_EQ(INTEL28F0X0_Verify(rig.device(), FlashRig::kBuffer, lhpMainFlashBase, cbPageSize,
                                 0x24000, 0x4000),
              0);

    same.back() ^= 1;
    rig.pc().machine().write_memory(LhpFlat(FlashRig::kBuffer), same.data(), same.size());
    EXPECT_EQ(INTEL28F0X0_Verify(rig.device(), FlashRig::kBuffer, lhpMainFlashBase, cbPageSize,
                                 0x24000, 0x4000),
              1);
    rig.ExpectCleanBracket();
}

// The read routine's lines; the second has no line end.
TEST(ReadRoutine, VerboseLines) {
    FlashRig rig({"morva", "i28f020"});
    bVerbose = VERBOSE_FLASH;

    rig.Read(0x24000, 0x4000);
    EXPECT_EQ(rig.pc().err(),
              "Reading flash 24000 - 27fff (page 1) into buffer at 4000 - 7fff...\n"
              "Read Complete");
}

}  // namespace
