// The sector-erase programmer on the emulated Am29F010 and Am29F040: its
// failure lines reached through the chip's faults, retries, masked sectors,
// the cards' 32 KB page and its progress lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "flash_rig.h"
#include "zelkov/huge.h"
#include "zelkov/machine.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

const ChipSetup kAm29F010 = {"pellion", "am29f010"};              // 16 KB units
const ChipSetup kAm29F040 = {"quarl", "am29f040"};                // 64 KB units over four pages
const ChipSetup kAm29F040OnCard = {"kvtr", "am29f040", MC_KVTR};  // 32 KB units

const std::string kWipe = std::string(50, ' ') + "\r";

size_t Count(const std::string& text, char ch) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), ch));
}

struct SpanCase {
    WRQUAL eQualify;
    const char* pszOut;
};

class SpanTest : public ::testing::TestWithParam<SpanCase> {};

// Refused before the bracket opens: no port, memory or bus access at all.
TEST_P(SpanTest, RefusesUnitOverTwoPagesUntouched) {
    FlashRig rig(kAm29F040, {}, std::nullopt, true);
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize);

    EXPECT_FALSE(rig.Unit(image, 0x1FFFF, 2, GetParam().eQualify));
    EXPECT_EQ(rig.pc().out(), GetParam().pszOut);
    EXPECT_EQ(rig.pc().err(), "");
    EXPECT_TRUE(rig.pc().events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Labels, SpanTest,
    ::testing::Values(SpanCase{WRQUAL_PROGRAM,
                               "Programming error, can't handle more than one page at a time!\n"
                               " Start page 0 end page 1\n"},
                      SpanCase{WRQUAL_VERIFY,
                               "Verifying error, can't handle more than one page at a time!\n"
                               " Start page 0 end page 1\n"}));

struct FailureCase {
    const char* name;
    ChipSetup setup;
    std::string fault;
    WORD cMaxRetries;
    DWORD offset;  // the unit
    WRQUAL eQualify;
    const char* pszOut;  // every line, "??" for a status byte
    size_t cBackspaces;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, PrintsItsLinesAndStops) {
    const FailureCase& c = GetParam();
    FlashRig rig(c.setup, {c.fault});
    cMaxRetries = c.cMaxRetries;
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize);

    EXPECT_FALSE(rig.Unit(image, c.offset, rig.unit(), c.eQualify));
    EXPECT_THAT(rig.pc().out(), MatchesRegex(LinePattern(c.pszOut)));
    EXPECT_EQ(Count(rig.pc().err(), '\b'), c.cBackspaces);
    rig.ExpectCleanBracket();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailureTest,
    ::testing::Values(
        FailureCase{"protected", kAm29F040, "protect=20000", 0, 0x20000, WRQUAL_PROGRAM,
                    "20000: Sector Protected!\n", 0},
        // Four attempts: the retries are numbered from the second.
        FailureCase{"erase_retries", kAm29F010, "erase-fail=4010", 3, 0x4000, WRQUAL_PROGRAM,
                    "04000: Erase Failed due to timeout, Read ??\n"
                    "04000: Erase Failed due to timeout, Read ??, Retry 1\n"
                    "04000: Erase Failed due to timeout, Read ??, Retry 2\n"
                    "04000: Erase Failed due to timeout, Read ??, Retry 3\n"
                    "Retry Limit exceeded, aborting...\n",
                    4},
        FailureCase{"program_retries", kAm29F010, "program-fail=4010", 2, 0x4000, WRQUAL_PROGRAM,
                    "04010: Programming Failed due to timeout, Read ??\n"
                    "04010: Programming Failed due to timeout, Read ??, Retry 1\n"
                    "04010: Programming Failed due to timeout, Read ??, Retry 2\n"
                    "Exceeded retry count. Aborting...\n",
                    3},
        // A chip that never answers is given up by time, then reset.
        FailureCase{"stuck_erase_retries", kAm29F010, "erase-stuck=4010", 1, 0x4000, WRQUAL_PROGRAM,
                    "04000: Erase Failed due to timeout, Read ??\n"
                    "04000: Erase Failed due to timeout, Read ??, Retry 1\n"
                    "Retry Limit exceeded, aborting...\n",
                    2},
        FailureCase{"stuck_program_retries", kAm29F040, "stuck=10010", 2, 0x10000, WRQUAL_PROGRAM,
                    "10010: Programming Failed due to timeout, Read ??\n"
                    "10010: Programming Failed due to timeout, Read ??, Retry 1\n"
                    "10010: Programming Failed due to timeout, Read ??, Retry 2\n"
                    "Exceeded retry count. Aborting...\n",
                    3}),
    [](const auto& info) { return std::string(info.param.name); });

// A poll of a chip that shows neither the data nor DQ5 ends after its limit
// of refresh toggles (15 us each), not before.
TEST(PollData, GivesUpAStuckChipAfterItsLimit) {
    constexpr uint64_t kToggleNs = 15000;
    struct Case {
        const char* fault;
        bool bErase;
        DWORD cLimit;
    };
    const Case aCases[] = {{"stuck=4010", false, 40}, {"erase-stuck=4010", true, 1066667}};
    for (const Case& c : aCases) {
        FlashRig rig(kAm29F010, {c.fault});
        LHP lhpTarget = LhpAdd(lhpMainFlashBase, 0x4010);
        disable_shadowing();
        SetFlashPage(0);
        if (c.bErase) {
            FlashCommand(lhpMainFlashBase, 0x5555, 0x80);
            FlashCommand(lhpMainFlashBase, 0x4000, 0x30);
        } else {
            FlashCommand(lhpMainFlashBase, 0x5555, 0xA0);
            WriteByteToFlash(lhpTarget, 0x00);
        }
        const uint64_t tStart = rig.pc().machine().clock().now_ns();

        EXPECT_FALSE(PollData(lhpTarget, c.bErase ? 0xFF : 0x00, c.cLimit)) << c.fault;

        const uint64_t tElapsed = rig.pc().machine().clock().now_ns() - tStart;
        EXPECT_GE(tElapsed, (c.cLimit - 1) * kToggleNs) << c.fault;
        EXPECT_LE(tElapsed, c.cLimit * kToggleNs + 5000) << c.fault;
        FlashCommand(lhpMainFlashBase, 0x5555, 0xF0);
        enable_shadowing();
    }
}

// The protected sector is left as it was, and the chip in read mode.
TEST(ProtectedSector, IsNeitherErasedNorProgrammed) {
    FlashRig rig(kAm29F040, {"protect=20000"});
    const std::vector<uint8_t> before = rig.chip();

    EXPECT_FALSE(rig.Units(TestImage(rig.device()->cbSize), WRQUAL_PROGRAM));
    const std::vector<uint8_t> after = rig.chip();
    EXPECT_TRUE(
        std::equal(after.begin() + 0x20000, after.begin() + 0x30000, before.begin() + 0x20000));
    EXPECT_EQ(rig.Read(0x20000, 0x100),
              std::vector<uint8_t>(before.begin() + 0x20000, before.begin() + 0x20100));
}

// A comparison sends the chip no command: a protected sector that matches
// is a match.
TEST(ProtectedSector, IsComparedLikeAnyOther) {
    FlashRig rig(kAm29F040, {"protect=20000"}, std::nullopt, true);
    const std::vector<uint8_t> chip = rig.chip();

    EXPECT_TRUE(rig.Unit(chip, 0x20000, rig.unit(), WRQUAL_VERIFY));
    EXPECT_EQ(rig.pc().out(), "");
    EXPECT_EQ(
        std::count_if(rig.pc().events().begin(), rig.pc().events().end(),
                      [](const sim::Event& e) { return e.kind == sim::EventKind::kWindowWrite; }),
        0);
    rig.ExpectCleanBracket();
}

struct NoRetryCase {
    const char* name;
    std::string fault;
    const char* pszFirstLine;
};

void PrintTo(const NoRetryCase& c, std::ostream* out) {
    *out << c.name;
}

class NoRetryTest : public ::testing::TestWithParam<NoRetryCase> {};

// Without retries a timeout is reported and the unit goes on to its last
// byte, but the unit is not reported done.
TEST_P(NoRetryTest, ReportsGoesOnAndFailsTheUnit) {
    FlashRig rig(kAm29F010, {GetParam().fault});
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize);
    ASSERT_NE(image[0x4010], 0xFF);  // a byte the fault keeps from its value

    EXPECT_FALSE(rig.Unit(image, 0x4000, rig.unit(), WRQUAL_PROGRAM));
    EXPECT_THAT(rig.pc().out(), MatchesRegex(LinePattern(GetParam().pszFirstLine) + ".*"));
    EXPECT_THAT(rig.pc().out(), Not(HasSubstr("borting")));
    EXPECT_THAT(rig.pc().err(), HasSubstr("07F00: Programming"));
    EXPECT_THAT(rig.pc().err(), EndsWith(kWipe));
    rig.ExpectCleanBracket();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NoRetryTest,
    ::testing::Values(NoRetryCase{"erase", "erase-fail=4010",
                                  "04000: Erase Failed due to timeout, Read ??\n"},
                      NoRetryCase{"program", "program-fail=4010",
                                  "04010: Programming Failed due to timeout, Read ??\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A chip past its time limit ignores every command until it is reset: after
// the reset the rest of the unit and the next unit reach it as usual.
TEST(NoRetry, TimedOutChipIsResetForTheBytesAfterIt) {
    FlashRig rig(kAm29F010, {"program-fail=4010"});
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize);

    EXPECT_FALSE(rig.Unit(image, 0x4000, rig.unit(), WRQUAL_PROGRAM));
    EXPECT_TRUE(rig.Unit(image, 0x8000, rig.unit(), WRQUAL_PROGRAM));

    EXPECT_THAT(rig.pc().out(),
                MatchesRegex(LinePattern("04010: Programming Failed due to timeout, Read ??\n")));
    const std::vector<uint8_t> chip = rig.chip();
    for (DWORD o = 0x4000; o < 0xC000; o++) {
        if (o != 0x4010) {
            ASSERT_EQ(chip[o], image[o]) << "offset " << std::hex << o;
        }
    }
    rig.ExpectCleanBracket();
}

// A chip whose byte differs from the image fails the verify at that byte.
TEST(Verify, StopsAtFirstDifferingByte) {
    std::vector<uint8_t> flash = TestImage(0x80000);
    const std::vector<uint8_t> image = flash;
    flash[0x10123] = static_cast<uint8_t>(image[0x10123] ^ 0x41);
    flash[0x10124] = static_cast<uint8_t>(image[0x10124] ^ 0x41);
    FlashRig rig(kAm29F040, {}, flash);

    EXPECT_TRUE(rig.Unit(image, 0x00000, rig.unit(), WRQUAL_VERIFY));
    EXPECT_FALSE(rig.Unit(image, 0x10000, rig.unit(), WRQUAL_VERIFY));
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, "10123: Verify Byte %02X Failed, Read %02X\n",
                  image[0x10123], flash[0x10123]);
    EXPECT_EQ(rig.pc().out(), szLine);
    EXPECT_EQ(rig.chip(), flash);
    rig.ExpectCleanBracket();
}

// A buffer whose offset carries out of its segment in the middle of the
// sector: the bytes after the carry come from the next 64 KB, as through a
// huge pointer, when programming and when verifying.
TEST(Buffer, CarriesIntoTheNextSegmentWithinASector) {
    FlashRig rig(kAm29F040);
    const std::vector<uint8_t> image = TestImage(0x80000);
    const LHP lhpBuffer = MakeLhp(0x2000, 0xF000);
    rig.pc().machine().write_memory(LhpFlat(lhpBuffer), image.data() + 0x10000, 0x10000);
    for (WRQUAL eQualify : {WRQUAL_PROGRAM, WRQUAL_VERIFY}) {
        EXPECT_TRUE(rig.device()->pfnProgram(rig.device(), lhpMainFlashBase, lhpBuffer, cbPageSize,
                                             0x10000, 0x10000, eQualify));
    }
    const std::vector<uint8_t> chip = rig.chip();
    EXPECT_TRUE(
        std::equal(image.begin() + 0x10000, image.begin() + 0x20000, chip.begin() + 0x10000));
    rig.ExpectCleanBracket();
}

struct SkippedRange {
    DWORD first;
    DWORD size;
    bool erased = false;  // by the unit that holds its sector's start
};

struct MaskCase {
    const char* name;
    ChipSetup setup;
    BOOL bSectorMask;
    DWORD oSectorProtect;                // in program units
    DWORD cbReach;                       // the units programmed, from 0
    std::vector<SkippedRange> aSkipped;  // never programmed
    const char* pszFirstLine;
    size_t cSectorLines;  // "Sector n Masked" at each masked sector start
};

void PrintTo(const MaskCase& c, std::ostream* out) {
    *out << c.name;
}

class MaskTest : public ::testing::TestWithParam<MaskCase> {};

// Masked bytes get one line each and nothing else; every other byte is
// programmed as usual.
TEST_P(MaskTest, SkipsExactlyTheMaskedSectors) {
    const MaskCase& c = GetParam();
    FlashRig rig(c.setup);
    bSectorMask = c.bSectorMask;
    oSectorProtect = c.oSectorProtect;
    const std::vector<uint8_t> before = rig.chip();
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize);

    EXPECT_TRUE(rig.Units(image, WRQUAL_PROGRAM, 0, c.cbReach));

    std::vector<uint8_t> expected = before;
    std::copy(image.begin(), image.begin() + c.cbReach, expected.begin());
    size_t cbSkipped = 0;
    for (const SkippedRange& r : c.aSkipped) {
        if (r.erased)
            std::fill_n(expected.begin() + r.first, r.size, 0xFF);
        else
            std::copy_n(before.begin() + r.first, r.size, expected.begin() + r.first);
        cbSkipped += r.size;
    }
    EXPECT_EQ(rig.chip(), expected);
    const std::string& out = rig.pc().out();
    EXPECT_THAT(out, StartsWith(c.pszFirstLine));
    EXPECT_EQ(Count(out, '\n'), c.cSectorLines);
    EXPECT_EQ(Count(out, '\r'), cbSkipped - c.cSectorLines);
    rig.ExpectCleanBracket();
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, MaskTest,
    ::testing::Values(MaskCase{"exclude",
                               kAm29F010,
                               FALSE,
                               2,
                               0x20000,
                               {{0x8000, 0x4000}},
                               "08000: Sector 2 Masked\n08001: Skipping 2 Masked\r",
                               1},
                      MaskCase{"mask",
                               kAm29F010,
                               TRUE,
                               2,
                               0x20000,
                               {{0x0000, 0x8000}, {0xC000, 0x14000}},
                               "00000: Sector 0 Masked\n00001: Skipping 0 Masked\r",
                               7},
                      // Counted in 32 KB units, named by the chip's 64 KB sectors; the
                      // sector's erase with unit 2 took the excluded half along.
                      MaskCase{"exclude_half_sector_on_card",
                               kAm29F040OnCard,
                               FALSE,
                               3,
                               0x20000,
                               {{0x18000, 0x8000, true}},
                               "18000: Skipping 1 Masked\r18001: Skipping 1 Masked\r",
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

// On the cards' 32 KB page a 64 KB sector spans two units: the first probes
// and erases all of it, the second only programs, so the first half keeps
// what the first unit put there.
TEST(CardPage, SecondUnitOfSectorIsOnlyProgrammed) {
    FlashRig rig(kAm29F040OnCard);
    const std::vector<uint8_t> image = TestImage(rig.device()->cbSize);
    ASSERT_EQ(rig.unit(), 0x8000u);

    EXPECT_TRUE(rig.Unit(image, 0x10000, 0x8000, WRQUAL_PROGRAM));
    const std::vector<uint8_t> after_first = rig.chip();
    EXPECT_TRUE(std::all_of(after_first.begin() + 0x18000, after_first.begin() + 0x20000,
                            [](uint8_t by) { return by == 0xFF; }));

    EXPECT_TRUE(rig.Unit(image, 0x18000, 0x8000, WRQUAL_PROGRAM));
    EXPECT_TRUE(
        std::equal(image.begin() + 0x10000, image.begin() + 0x20000, rig.chip().begin() + 0x10000));
    rig.ExpectCleanBracket();
}

// The unit's header and progress lines, and the sector line at its start.
TEST(Progress, LinesOfOneUnit) {
    FlashRig rig(kAm29F040);
    bVerbose = VERBOSE_FLASH;

    EXPECT_TRUE(rig.Unit(TestImage(rig.device()->cbSize), 0x10000, rig.unit(), WRQUAL_PROGRAM));
    EXPECT_EQ(rig.pc().out(), "10000: Sector 1\n");
    std::string expected =
        "Programming: Flash Sector 1-1, Flash offset 10000-1FFFF\n"
        "            Sector Size 64k, Page Size 128k\n";
    for (uint32_t o = 0x10000; o < 0x20000; o += 0x100) {
        char szLine[64];
        std::snprintf(szLine, sizeof szLine, "%05X: %-40s\r", o, "Programming");
        expected += szLine;
    }
    EXPECT_EQ(rig.pc().err(), expected + kWipe);
}

}  // namespace
