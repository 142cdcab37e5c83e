// The PASS and FAIL banner as a user's terminal shows it: zelkov-sim in an
// 80 x 25 tmux pane, its screen read back with colours and blinking, a key
// typed when it waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim_run.h"
#include "support/temp_dir.h"
#include "tmux_screen.h"

namespace {

// The signs as the terminal shows them: each line's trailing blank does not.
const std::vector<std::string> kPassSign = {
    "PPPP    AAA    SSSS   SSSS    !!", "P   P  A   A  S      S        !!",
    "P   P  A   A  S      S        !!", "PPPP   AAAAA   SSS    SSS     !!",
    "P      A   A      S      S    !!", "P      A   A      S      S",
    "P      A   A  SSSS   SSSS     !!",
};
const std::vector<std::string> kFailSign = {
    "FFFFF   AAA   IIIII  L        !!", "F      A   A    I    L        !!",
    "F      A   A    I    L        !!", "FFFF   AAAAA    I    L        !!",
    "F      A   A    I    L        !!", "F      A   A    I    L",
    "F      A   A  IIIII  LLLLL    !!",
};
const std::string kNotice =
    "NB! The changes will not take effect until you next power the machine on!";
const std::string kPrompt = "Press a key to continue.....";

constexpr int kSignRow = 8;
constexpr size_t kSignColumn = 22;
constexpr int kNoticeRow = 20;
constexpr int kPromptRow = 24;

// ANSI colour numbers.
constexpr int kRed = 1;
constexpr int kGreen = 2;
constexpr int kBrightWhite = 15;

struct BannerCase {
    const char* name;
    const char* banner_switch;
    bool fails;   // the run fails: a protected sector
    bool pauses;  // the banner waits for a key
};

void PrintTo(const BannerCase& c, std::ostream* out) {
    *out << c.banner_switch << (c.fails ? " failing" : " passing");
}

class BannerOnTerminal : public ::testing::TestWithParam<BannerCase> {
protected:
    void SetUp() override {
        if (!tmux::on_path("tmux")) {
            GTEST_SKIP() << "tmux is not on PATH: the banner is drawn on a real terminal, "
                            "and these tests need tmux to provide one";
        }
    }
};

// Row `row` (from 1) of a screen; rows past its end are blank.
tmux::Row row_of(const std::vector<tmux::Row>& screen, int row) {
    const size_t index = static_cast<size_t>(row - 1);
    return index < screen.size() ? screen[index] : tmux::Row(tmux::Session::kColumns);
}

// The text at `column` in bright white on bg, blinking or not; the first
// cell in other colours is reported.
void expect_text(const tmux::Row& row, size_t column, const std::string& text, int bg, bool blink) {
    EXPECT_EQ(tmux::text_of(row), std::string(column - 1, ' ') + text);
    const auto end =
        row.begin() + static_cast<long>(std::min(row.size(), column - 1 + text.size()));
    const auto odd =
        std::find_if(row.begin() + static_cast<long>(column - 1), end, [&](const tmux::Cell& cell) {
            return cell.fg != kBrightWhite || cell.bg != bg || cell.blink != blink;
        });
    if (odd != end) {
        ADD_FAILURE() << "column " << odd - row.begin() + 1 << ": colour " << odd->fg << " on "
                      << odd->bg << (odd->blink ? ", blinking" : "") << "; expected "
                      << kBrightWhite << " on " << bg << (blink ? ", blinking" : "");
    }
}

// The banner's screen: the sign, the notice and the prompt where the case
// puts them, and nothing else.
void expect_banner(const std::vector<tmux::Row>& screen, const BannerCase& c, bool notice,
                   bool prompt) {
    const std::vector<std::string>& sign = c.fails ? kFailSign : kPassSign;
    const int bg = c.fails ? kRed : kGreen;
    std::set<int> used;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE("sign row " + std::to_string(kSignRow + i));
        expect_text(row_of(screen, kSignRow + i), kSignColumn, sign[i], bg, true);
        used.insert(kSignRow + i);
    }
    if (notice) {
        SCOPED_TRACE("notice row");
        // The pause takes the blink off the colour the notice is then written in.
        expect_text(row_of(screen, kNoticeRow), 1, kNotice, bg, !c.pauses);
        used.insert(kNoticeRow);
    }
    if (prompt) {
        SCOPED_TRACE("prompt row");
        expect_text(row_of(screen, kPromptRow), 1, kPrompt, bg, false);
        used.insert(kPromptRow);
    }
    for (int row = 1; row <= static_cast<int>(tmux::Session::kRows); ++row) {
        if (!used.contains(row)) {
            EXPECT_EQ(tmux::text_of(row_of(screen, row)), "") << "row " << row;
        }
    }
}

// The screen the banner left when the run cleared it at its end: in the
// history, its first sign line at row kSignRow.
std::vector<tmux::Row> last_banner_screen(const std::vector<tmux::Row>& history,
                                          const BannerCase& c) {
    const std::string first_line =
        std::string(kSignColumn - 1, ' ') + (c.fails ? kFailSign : kPassSign)[0];
    for (size_t i = history.size(); i-- > 0;) {
        if (tmux::text_of(history[i]) == first_line && i >= kSignRow - 1) {
            const size_t start = i - (kSignRow - 1);
            const size_t end = std::min(history.size(), start + tmux::Session::kRows);
            return {history.begin() + static_cast<long>(start),
                    history.begin() + static_cast<long>(end)};
        }
    }
    return {};
}

TEST_P(BannerOnTerminal, ShowsTheSignWaitsWhenAskedAndClearsTheScreen) {
    const BannerCase& c = GetParam();
    TempDir dir;
    dir.write_file("img.bin", std::vector<uint8_t>(0x100, 0x5A));
    std::vector<std::string> argv = sim_command();
    argv.insert(argv.end(), {"--board", "pellion", "--flash", "f.rom"});
    if (c.fails) {
        argv.insert(argv.end(), {"--fault", "protect=0"});
    }
    argv.insert(argv.end(), {"--", "-F:img.bin", "-Q", c.banner_switch});
    tmux::Session session(dir, argv);
    for (const char* option : {"scroll-on-clear", "remain-on-exit-format"}) {
        if (!session.knows_option(option)) {
            GTEST_SKIP() << "this tmux has no " << option << " option (tmux 3.3 has)";
        }
    }
    ASSERT_EQ(session.format("#{pane_width}x#{pane_height}"), "80x25");

    if (c.pauses) {
        const bool waits = session.wait_until(
            [&] { return tmux::text_of(row_of(session.screen(), kPromptRow)) == kPrompt; });
        const std::vector<tmux::Row> waiting = session.screen();
        ASSERT_TRUE(waits) << "no prompt on row " << kPromptRow;
        EXPECT_FALSE(session.program_ended());
        {
            SCOPED_TRACE("while it waits for the key");
            expect_banner(waiting, c, false, true);
        }
        session.send_literal_key("x");
    }
    ASSERT_TRUE(session.wait_until([&] { return session.program_ended(); }))
        << "the run did not end";
    EXPECT_EQ(session.exit_status(), 0);
    {
        SCOPED_TRACE("at the end");
        // tmux may mark the pane dead before it has read the program's last
        // output from the terminal, so the clear is awaited, not sampled.
        const auto blank = [&] {
            const std::vector<tmux::Row> screen = session.screen();
            for (int row = 1; row <= static_cast<int>(tmux::Session::kRows); ++row) {
                if (!tmux::text_of(row_of(screen, row)).empty()) {
                    return false;
                }
            }
            return true;
        };
        session.wait_until(blank, std::chrono::seconds(5));
        const std::vector<tmux::Row> screen = session.screen();
        for (int row = 1; row <= static_cast<int>(tmux::Session::kRows); ++row) {
            EXPECT_EQ(tmux::text_of(row_of(screen, row)), "") << "row " << row;
        }
    }
    const std::vector<tmux::Row> banner = last_banner_screen(session.history(), c);
    ASSERT_FALSE(banner.empty()) << "the banner never reached the screen";
    SCOPED_TRACE("the banner as the run left it");
    expect_banner(banner, c, !c.fails, c.pauses);
}

INSTANTIATE_TEST_SUITE_P(Switches, BannerOnTerminal,
                         ::testing::Values(BannerCase{"PassWithThree", "-!!!", false, true},
                                           BannerCase{"FailWithThree", "-!!!", true, true},
                                           BannerCase{"PassWithTwo", "-!!", false, false},
                                           BannerCase{"FailWithTwo", "-!!", true, true},
                                           BannerCase{"PassWithOne", "-!", false, false},
                                           BannerCase{"FailWithOne", "-!", true, false}),
                         [](const ::testing::TestParamInfo<BannerCase>& info) {
                             return info.param.name;
                         });

}  // namespace
