// The command line in-process: hexadecimal values, the card window address
// rules, and what the switches leave in the settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/sim_pc.h"
#include "support/temp_dir.h"
#include "zelkov/driver.h"
#include "zelkov/settings.h"

namespace {

// Feeds command lines to ParseArguments in the emulated PC and looks at the globals it leaves
// behind, or at the exit code and message when it refuses. The fixture puts the program name and
// an existing image file before the words of each case, and resets the globals whose earlier value
// would change a result. Tables of cases then cover the card window, single settings and the
// banner's pauses. The hexadecimal reader is tested directly, without the parser.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        // Every word is followed by a blank, the last one too, which the printed form of an effect
        // case uses as the gap before its arrow.
        text += word + " ";
    }
    return text;
}

struct HexCase {
    const char* text;
    DWORD value;
};

class Ahtol : public ::testing::TestWithParam<HexCase> {};

TEST_P(Ahtol, ReadsHexDigitsUpToTheFirstOtherCharacter) {
    EXPECT_EQ(ahtol(GetParam().text), GetParam().value);
}

// The x in 0x10 ends the number after its leading 0, so a C-style prefix gives 0. A blank or a
// sign in front does the same, as nothing is skipped.
INSTANTIATE_TEST_SUITE_P(Texts, Ahtol,
                         ::testing::Values(HexCase{"", 0}, HexCase{"0", 0},
                                           HexCase{"1F000", 0x1F000}, HexCase{"1f000", 0x1F000},
                                           HexCase{"aBcDeF", 0xABCDEF}, HexCase{"12xyz", 0x12},
                                           HexCase{"0x10", 0}, HexCase{" 5", 0}, HexCase{"-5", 0},
                                           HexCase{"g1", 0}, HexCase{"FFFFFFFF", 0xFFFFFFFF},
                                           // Only the last eight digits stay.
                                           HexCase{"123456789", 0x23456789}));

// The parser over the emulated PC, with the console captured and the exits
// caught.  An image file is always named first, so that the operations that
// need one find it.
class Parse : public ::testing::Test {
protected:
    // The words and the pointers to them are members, so a global the parser points at an argument
    // can still be read after the run. All words must be in place before any pointer is taken,
    // because inserting can move the strings.
    std::optional<int> parse(std::vector<std::string> words) {
        words_ = {"zelkov", "-F:" + dir_ / "image.bin"};
        words_.insert(words_.end(), words.begin(), words.end());
        argv_.clear();
        for (std::string& word : words_) {
            argv_.push_back(word.data());
        }
        return pc_.run(
            [this] { ParseArguments(static_cast<int16_t>(argv_.size()), argv_.data()); });
    }

    // As a new process has them, for a run of the whole binary in one.
    void SetUp() override {
        // The globals outlive a test. A window left by an earlier case would be kept by -KVTR, and
        // the refusal tests expect to find 0xE000 still there.
        dir_.write_file("image.bin", "image");
        lhpMainFlashBase = MakeLhp(0xE000, 0);
        bKVTREnable = 0;
        bVerbose = 0;
    }

    SimPC pc_;
    TempDir dir_;
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

struct WindowCase {
    std::vector<std::string> words;
    LHP window;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << joined(c.words);
}

class CardWindow : public Parse, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(CardWindow, AcceptsAByteASegmentOrAPhysicalAddress) {
    const WindowCase& c = GetParam();
    // Stops here if the parser ended the program, since the window would then say nothing about
    // the switch.
    ASSERT_EQ(parse(c.words), std::nullopt) << pc_.err();
    EXPECT_EQ(lhpMainFlashBase.seg, c.window.seg);
    EXPECT_EQ(lhpMainFlashBase.off, c.window.off);
    EXPECT_EQ(bCardProm, 1);
}

// C8, C800 and C8000 all mean C800:0000: two digits are the high byte of the segment, four are the
// segment, and five are a physical address that loses its last digit, so c8010 gives C801. No
// value, an empty one and 0 all choose D000.
INSTANTIATE_TEST_SUITE_P(Switches, CardWindow,
                         ::testing::Values(WindowCase{{"-P"}, MakeLhp(0xD000, 0)},
                                           WindowCase{{"-P:0"}, MakeLhp(0xD000, 0)},
                                           WindowCase{{"-P:"}, MakeLhp(0xD000, 0)},
                                           WindowCase{{"-P:C8"}, MakeLhp(0xC800, 0)},
                                           WindowCase{{"-P:C800"}, MakeLhp(0xC800, 0)},
                                           WindowCase{{"-P:C8000"}, MakeLhp(0xC800, 0)},
                                           WindowCase{{"/p:c8010"}, MakeLhp(0xC801, 0)},
                                           // Its 32 KB end exactly at 1 MB.
                                           WindowCase{{"-P:F8000"}, MakeLhp(0xF800, 0)},
                                           WindowCase{{"-KVTR"}, MakeLhp(0xD000, 0)},
                                           WindowCase{{"-kvtr"}, MakeLhp(0xD000, 0)},
                                           // A window chosen first is kept by the KVTR switch.
                                           WindowCase{{"-P:D8", "-KVTR"}, MakeLhp(0xD800, 0)},
                                           WindowCase{{"-KVTR", "-P:D8"}, MakeLhp(0xD800, 0)}));

struct BadWindowCase {
    std::string word;
    std::string err;
};

void PrintTo(const BadWindowCase& c, std::ostream* out) {
    *out << c.word;
}

class BadCardWindow : public Parse, public ::testing::WithParamInterface<BadWindowCase> {};

TEST_P(BadCardWindow, IsRefusedWithCode3) {
    EXPECT_EQ(parse({GetParam().word}), 3);
    EXPECT_EQ(pc_.err(), GetParam().err);
    // A refused address must not reach the global, which keeps its start value.
    EXPECT_EQ(lhpMainFlashBase.seg, 0xE000);
}

// There are two messages: one for an address below C800:0000, shown as segment and offset, and one
// for a value that cannot be a window at all, shown as typed. C7 is first widened to C700 and then
// found too low.
INSTANTIATE_TEST_SUITE_P(
    Switches, BadCardWindow,
    ::testing::Values(
        BadWindowCase{"-P:C7", "Invalid hex address 'C700:0000', should be C800:0000 or above\n"},
        BadWindowCase{"-P:C7FF", "Invalid hex address 'C7FF:0000', should be C800:0000 or above\n"},
        BadWindowCase{"-P:C7FFF",
                      "Invalid hex address 'C7FF:F000', should be C800:0000 or above\n"},
        BadWindowCase{"-P:100000",
                      "Invalid hex address '100000', should be eg. 'C8', 'C800' or 'C8000'\n"},
        // FFFF:F000: the window would run past 1 MB.
        BadWindowCase{"-P:FFFFF",
                      "Invalid hex address 'FFFFF', should be eg. 'C8', 'C800' or 'C8000'\n"}));

// A setting the switches write, by name.
struct Setting {
    const char* name;
    int64_t (*read)();
};

// The braces refuse a narrowing conversion at compile time, and the common 64-bit type lets one
// table hold flags, offsets and negative values alike.
const Setting kOperation{"operation", [] { return int64_t{eOperation}; }};
const Setting kOffset{"offset", [] { return int64_t{offset}; }};
const Setting kRetries{"retries", [] { return int64_t{cMaxRetries}; }};
const Setting kVerbose{"verbose", [] { return int64_t{bVerbose}; }};
const Setting kSector{"sector", [] { return int64_t{oSectorProtect}; }};
const Setting kMaskMode{"mask mode", [] { return int64_t{bSectorMask}; }};
const Setting kConfirmOn{"confirm", [] { return int64_t{bConfirm}; }};
const Setting kDieForFatal{"fatal", [] { return int64_t{bDieForFatal}; }};
const Setting kNoWrite{"no write", [] { return int64_t{bNoWrite}; }};
const Setting kAlternate{"alternate", [] { return int64_t{bAlternate}; }};
const Setting kKvtr{"kvtr", [] { return int64_t{bKVTREnable}; }};

struct EffectCase {
    std::vector<std::string> words;
    Setting setting;
    int64_t value;
};

void PrintTo(const EffectCase& c, std::ostream* out) {
    *out << joined(c.words) << "-> " << c.setting.name;
}

class Effect : public Parse, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(Effect, LeavesTheSetting) {
    ASSERT_EQ(parse(GetParam().words), std::nullopt) << pc_.err();
    EXPECT_EQ(GetParam().setting.read(), GetParam().value);
}

// Each case checks one setting, so a command line appears twice where two matter. -V alone gives
// -1, which has every bit set and so turns on all kinds of messages. -M switches mask mode on, and
// -X or -B:5 after it or after each other leaves it off with the later sector; a bare -B after
// -M:5 drops the sector altogether. -KVTR and -P choose the same window, but only the first sets
// the KVTR flag.
INSTANTIATE_TEST_SUITE_P(
    Switches, Effect,
    ::testing::Values(
        EffectCase{{"/c"}, kOperation, OP_COMPARE}, EffectCase{{"-Cxyz"}, kOperation, OP_COMPARE},
        EffectCase{{"-B"}, kOperation, OP_PROGRAM_VERIFY},
        // The last of -R, -C and -B wins.
        EffectCase{{"-C", "-R:out.bin"}, kOperation, OP_READ},
        EffectCase{{"-R:out.bin", "-C"}, kOperation, OP_COMPARE},
        EffectCase{{"-O:1f000"}, kOffset, 0x1F000}, EffectCase{{"-O:12xyz"}, kOffset, 0x12},
        EffectCase{{"-O:"}, kOffset, 0}, EffectCase{{"-3"}, kRetries, 3},
        EffectCase{{"-3x"}, kRetries, 3}, EffectCase{{"-12"}, kRetries, 12},
        EffectCase{{"-V"}, kVerbose, -1}, EffectCase{{"-V:6"}, kVerbose, 6},
        EffectCase{{"-V:abc"}, kVerbose, 0}, EffectCase{{"-V: -3"}, kVerbose, -3},
        EffectCase{{"-M:5", "-B"}, kSector, NO_SECTOR}, EffectCase{{"-X:2", "-B:5"}, kSector, 5},
        EffectCase{{"-X:2", "-B:5"}, kMaskMode, 0}, EffectCase{{"-M:5"}, kMaskMode, 1},
        EffectCase{{"-M:5", "-X:3"}, kMaskMode, 0}, EffectCase{{"-M:5", "-X:3"}, kSector, 3},
        EffectCase{{"-q"}, kConfirmOn, 0}, EffectCase{{"-d"}, kDieForFatal, 0},
        EffectCase{{"-n"}, kNoWrite, 1}, EffectCase{{"-a"}, kAlternate, 1},
        EffectCase{{"-KVTR"}, kKvtr, 1}, EffectCase{{"-P"}, kKvtr, 0}));

struct BannerCase {
    std::string word;
    BOOL pause_fail;
    BOOL pause_pass;
};

void PrintTo(const BannerCase& c, std::ostream* out) {
    *out << c.word;
}

class Banner : public Parse, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(Banner, PausesFromTwoOnFailureAndAtThreeOnAPass) {
    // Both flags start at 1 so that a 0 afterwards can only come from the switch. One mark clears
    // both, two clear only the pause after a pass, and three leave both at 1.
    bPauseFail = 1;
    bPausePass = 1;
    ASSERT_EQ(parse({GetParam().word}), std::nullopt);
    EXPECT_EQ(bBanner, 1);
    EXPECT_EQ(bPauseFail, GetParam().pause_fail);
    EXPECT_EQ(bPausePass, GetParam().pause_pass);
}

INSTANTIATE_TEST_SUITE_P(Switches, Banner,
                         ::testing::Values(BannerCase{"-!", 0, 0}, BannerCase{"/!!", 1, 0},
                                           BannerCase{"-!!!", 1, 1}));

TEST_F(Parse, NamesTheProgramAndTheImage) {
    // No extra words are given, so what is found comes from the two the fixture always puts first.
    ASSERT_EQ(parse({}), std::nullopt);
    EXPECT_STREQ(pszProgName, "zelkov");
    EXPECT_EQ(pszFileName, dir_ / "image.bin");
}

}  // namespace
