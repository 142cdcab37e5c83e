// The PASS/FAIL sign on the 25 x 80 text screen: where it is drawn, in which
// colours, when it waits for a key, and that the console's colours survive.
#include <gtest/gtest.h>

#include <string>

#include "hosted/hosted.h"
#include "support/sim_pc.h"
#include "zelkov/platform.h"

// The banner's pause() and sleep() share their names with POSIX routines that
// gtest's headers declare, so this file declares only what it calls.
void banner_pass(BOOL bPause);
void banner_fail(BOOL bPause);
void banner_clear(void);

namespace {

// Steady white, 15, plus 16, which makes the text colour blink: 15 + 16 = 31.
constexpr int kBlinkingWhite = 31;
constexpr int kSteadyWhite = 15;
constexpr int kGreen = 2;
constexpr int kRed = 4;

// Each row is exactly 33 characters, trailing blank included, because the test compares 33 columns
// at a time; a changed row must keep that width.
const char* const kPass[7] = {
    "PPPP    AAA    SSSS   SSSS    !! ", "P   P  A   A  S      S        !! ",
    "P   P  A   A  S      S        !! ", "PPPP   AAAAA   SSS    SSS     !! ",
    "P      A   A      S      S    !! ", "P      A   A      S      S       ",
    "P      A   A  SSSS   SSSS     !! ",
};
const char* const kFail[7] = {
    "FFFFF   AAA   IIIII  L        !! ", "F      A   A    I    L        !! ",
    "F      A   A    I    L        !! ", "FFFF   AAAAA    I    L        !! ",
    "F      A   A    I    L        !! ", "F      A   A    I    L           ",
    "F      A   A  IIIII  LLLLL    !! ",
};
const std::string kNotice =
    "NB! The changes will not take effect until you next power the machine on!";
const std::string kPrompt = "Press a key to continue.....";

// Row and column count from 1, as on the text screen, while the array counts from 0: cell(8, 22)
// reads [7][21]. Nothing checks the range, so 0 must not be passed.
const hosted::Cell& cell(int row, int column) {
    return hosted::screen()[row - 1][column - 1];
}

// Only the column is shifted here; the row goes to screen_row still counted from 1.
std::string text_at(int row, int column, size_t length) {
    return hosted::screen_row(row).substr(column - 1, length);
}

struct BannerCase {
    const char* name;
    bool pass;
    bool pause;
};

class Banner : public ::testing::TestWithParam<BannerCase> {};

TEST_P(Banner, DrawsTheSignWaitsOnlyWhenAskedAndKeepsTheColours) {
    const BannerCase& c = GetParam();
    SimPC pc;
    // Two different keys, so that the next key left over tells how many the banner took.
    pc.keys("kx");
    // Colours 3 on 1 are used nowhere in the sign, so one left behind by the banner shows up in
    // the last two checks.
    _settextcolor(3);
    _setbkcolor(1);

    if (c.pass) {
        banner_pass(c.pause);
    } else {
        banner_fail(c.pause);
    }

    const int background = c.pass ? kGreen : kRed;
    const char* const* lines = c.pass ? kPass : kFail;
    // The sign covers rows 8 to 14 and columns 22 to 54; its colours are sampled in the first
    // column only.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(text_at(8 + i, 22, 33), lines[i]) << "row " << 8 + i;
        EXPECT_EQ(cell(8 + i, 22).fg, kBlinkingWhite);
        EXPECT_EQ(cell(8 + i, 22).bg, background);
    }
    EXPECT_EQ(text_at(1, 1, 80), std::string(80, ' '));
    EXPECT_EQ(cell(1, 1).bg, background) << "the screen is cleared in the sign's colour";

    if (c.pass) {
        EXPECT_EQ(text_at(20, 1, kNotice.size()), kNotice);
        EXPECT_EQ(cell(20, 1).fg, c.pause ? kSteadyWhite : kBlinkingWhite);
        EXPECT_EQ(cell(20, 1).bg, kGreen);
    } else {
        EXPECT_EQ(text_at(20, 1, 80), std::string(80, ' ')) << "FAIL has no notice";
    }

    if (c.pause) {
        EXPECT_EQ(text_at(24, 1, kPrompt.size()), kPrompt);
        EXPECT_EQ(cell(24, 1).fg, kSteadyWhite);
        EXPECT_EQ(cell(24, 1).bg, background);
        // The pause took 'k'. Had it taken none, 'k' would come here; had it taken both, no key.
        EXPECT_EQ(plat_getch(), 'x') << "the pause reads exactly one key";
    } else {
        EXPECT_EQ(text_at(24, 1, 80), std::string(80, ' '));
        EXPECT_EQ(plat_getch(), 'k') << "no key is read without a pause";
    }

    EXPECT_EQ(_gettextcolor(), 3);
    // _setbkcolor returns the colour it replaces, so this reads the background by changing it.
    EXPECT_EQ(_setbkcolor(0), 1);
}

INSTANTIATE_TEST_SUITE_P(Signs, Banner,
                         ::testing::Values(BannerCase{"PassNoPause", true, false},
                                           BannerCase{"PassPause", true, true},
                                           BannerCase{"FailNoPause", false, false},
                                           BannerCase{"FailPause", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Banner, PauseEndsAtEndOfInput) {
    SimPC pc;
    // No key is scripted, so returning at all is part of the check: a pause that insisted on a
    // real key would hang here.
    banner_fail(TRUE);
    EXPECT_EQ(text_at(24, 1, kPrompt.size()), kPrompt);
}

TEST(Banner, ClearBlanksTheScreenInTheCurrentBackground) {
    SimPC pc;
    // Leaves text on a red screen, so the blanks and colour 6 below can only come from
    // banner_clear.
    banner_fail(FALSE);
    _setbkcolor(6);
    banner_clear();
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(text_at(row, 1, 80), std::string(80, ' '));
        EXPECT_EQ(cell(row, 40).bg, 6);
    }
}

}  // namespace
