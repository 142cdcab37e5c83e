// The display: the 25 x 80 screen model behind the six calls, and what is
// drawn on the terminal.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "hosted/hosted.h"
#include "zelkov/platform.h"

namespace {

class Display : public ::testing::Test {
protected:
    void SetUp() override { hosted::draw_screen_on_terminal(false); }
    void TearDown() override { hosted::reset(); }

    static const hosted::Cell& cell(int row, int column) {
        return hosted::screen()[row - 1][column - 1];
    }
    static std::string blanks(size_t n) { return std::string(n, ' '); }
};

TEST_F(Display, ColoursReturnWhatTheyReplace) {
    EXPECT_EQ(_gettextcolor(), 7);
    EXPECT_EQ(_settextcolor(31), 7);
    EXPECT_EQ(_gettextcolor(), 31);
    EXPECT_EQ(_settextcolor(15), 31);
    EXPECT_EQ(_setbkcolor(2), 0L);
    EXPECT_EQ(_setbkcolor(4), 2L);
}

TEST_F(Display, ClearFillsWithBlanksInTheBackground) {
    _settextposition(3, 3);
    _outtext("junk");
    _setbkcolor(4);
    _clearscreen(_GCLEARSCREEN);
    for (int row = 1; row <= hosted::kRows; ++row) {
        EXPECT_EQ(hosted::screen_row(row), blanks(80)) << "row " << row;
        EXPECT_EQ(cell(row, 1).bg, 4);
        EXPECT_EQ(cell(row, 80).bg, 4);
    }
    _outtext("A");
    EXPECT_EQ(cell(1, 1).ch, 'A');  // the clear went home
}

TEST_F(Display, TextAtThePositionInTheCurrentColours) {
    _settextcolor(31);
    _setbkcolor(2);
    _settextposition(8, 22);
    _outtext("PASS");
    EXPECT_EQ(hosted::screen_row(8), blanks(21) + "PASS" + blanks(55));
    EXPECT_EQ(cell(8, 22).fg, 31);
    EXPECT_EQ(cell(8, 25).bg, 2);
    EXPECT_EQ(cell(8, 26).fg, 7);  // untouched
    EXPECT_EQ(cell(8, 26).bg, 0);
    _settextposition(24, 0);  // column 0 is column 1
    _outtext("Press");
    EXPECT_EQ(hosted::screen_row(24).substr(0, 6), "Press ");
}

TEST_F(Display, NewlineGoesToColumnOneOfTheNextRow) {
    _settextposition(20, 5);
    _outtext("ab\ncd\n");
    _outtext("e");
    EXPECT_EQ(hosted::screen_row(20).substr(0, 7), "    ab ");
    EXPECT_EQ(hosted::screen_row(21).substr(0, 3), "cd ");
    EXPECT_EQ(hosted::screen_row(22).substr(0, 2), "e ");
}

TEST_F(Display, TextWrapsAtColumn80) {
    _settextposition(3, 79);
    _outtext("xyz");
    EXPECT_EQ(cell(3, 79).ch, 'x');
    EXPECT_EQ(cell(3, 80).ch, 'y');
    EXPECT_EQ(cell(4, 1).ch, 'z');
}

TEST_F(Display, ScreenScrollsAtRow25) {
    _settextposition(1, 1);
    _outtext("first");
    _settextposition(2, 1);
    _outtext("second");
    _setbkcolor(1);
    _settextposition(25, 1);
    _outtext("last\nnew");
    EXPECT_EQ(hosted::screen_row(1).substr(0, 7), "second ");
    EXPECT_EQ(hosted::screen_row(24).substr(0, 5), "last ");
    EXPECT_EQ(hosted::screen_row(25).substr(0, 4), "new ");
    EXPECT_EQ(cell(25, 80).bg, 1);  // the new row is blank in the background

    _settextposition(25, 80);
    _outtext("ab");  // the last cell wraps and scrolls too
    EXPECT_EQ(cell(24, 80).ch, 'a');
    EXPECT_EQ(hosted::screen_row(25), "b" + blanks(79));
}

TEST_F(Display, RowsOutsideTheScreenAreRefused) {
    EXPECT_THROW(hosted::screen_row(0), std::out_of_range);
    EXPECT_THROW(hosted::screen_row(26), std::out_of_range);
}

// In a child whose controlling terminal is a pseudo-terminal, so /dev/tty
// is that; returns what the display drew on it.
template <typename Draw>
std::string drawn_on_terminal(Draw draw) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    const std::string slave_name = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int slave = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
        hosted::reset();                                     // /dev/tty is opened afresh
        draw();
        hosted::restore_terminal();
        close(slave);
        _exit(0);
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;  // EIO once the child has closed the terminal
        }
    }
    int status;
    waitpid(child, &status, 0);
    close(master);
    return output;
}

// DOS colours in DOS order; the terminal's are in ANSI order.
TEST(DisplayOnTerminal, DosColoursInAnsiEscapes) {
    const std::string drawn = drawn_on_terminal([] {
        _settextcolor(31);  // blinking bright white
        _setbkcolor(4);     // red
        _clearscreen(_GCLEARSCREEN);
        _settextcolor(1);  // blue
        _setbkcolor(3);    // cyan
        _settextposition(8, 22);
        _outtext("P");
        _settextcolor(6);  // brown
        _setbkcolor(2);    // green
        _outtext("Q");
    });
    EXPECT_NE(drawn.find("\033[0;97;41;5m"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("\033[2J"), std::string::npos);
    EXPECT_NE(drawn.find("\033[8;22H\033[0;34;46mP"), std::string::npos);
    EXPECT_NE(drawn.find("\033[0;33;42mQ"), std::string::npos);
    EXPECT_EQ(drawn.substr(drawn.size() - 4), "\033[0m");  // attributes reset at the end
}

TEST(DisplayOnTerminal, NothingDrawnWhenSwitchedOff) {
    const std::string drawn = drawn_on_terminal([] {
        hosted::draw_screen_on_terminal(false);
        _clearscreen(_GCLEARSCREEN);
        _outtext("hidden");
    });
    EXPECT_EQ(drawn, "");
}

}  // namespace
