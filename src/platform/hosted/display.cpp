// The text-mode colour display: a 25 x 80 model of the screen, drawn on the
// user's terminal with ANSI escapes as it changes.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "hosted/hosted.h"
#include "hosted/hosted_internal.h"
#include "zelkov/platform.h"

namespace {

constexpr uint8_t kBlink = 16;

struct Display {
    hosted::Screen screen{};
    int row = 1;  // the next character's position, from 1
    int column = 1;
    uint8_t text = 7;
    uint8_t background = 0;
};

Display display;

hosted::Cell blank() {
    return {' ', display.text, display.background};
}

// DOS colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The escapes for one call's change to the screen.
class Drawing {
public:
    void move(int row, int column) {
        out_ += "\033[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
    }
    void colours(uint8_t text, uint8_t background) {
        if (have_colours_ && text == text_ && background == background_) {
            return;
        }
        have_colours_ = true;
        text_ = text;
        background_ = background;
        const int bright = text & 8;
        out_ += "\033[0;" + std::to_string((bright ? 90 : 30) + kAnsiColour[text & 7]) + ';' +
                std::to_string(40 + kAnsiColour[background & 7]);
        out_ += (text & kBlink) ? ";5m" : "m";
    }
    void cell(const hosted::Cell& cell) {
        colours(cell.fg, cell.bg);
        out_ += cell.ch >= 0x20 && cell.ch < 0x7F ? cell.ch : ' ';
    }
    // Blanks the terminal in the current background, beyond 25 x 80 too.
    void clear() { out_ += "\033[2J"; }
    void whole_screen() {
        for (int row = 1; row <= hosted::kRows; ++row) {
            move(row, 1);
            for (const hosted::Cell& c : display.screen[row - 1]) {
                cell(c);
            }
        }
    }
    // Leaves the terminal's cursor where the next text goes.
    void finish() {
        move(display.row, display.column);
        colours(display.text, display.background);
        hosted::detail::draw_on_terminal(out_);
    }

private:
    std::string out_;
    bool have_colours_ = false;
    uint8_t text_ = 0;
    uint8_t background_ = 0;
};

void scroll_up() {
    std::rotate(display.screen.begin(), display.screen.begin() + 1, display.screen.end());
    display.screen.back().fill(blank());
}

// The position after a character or a line end, scrolling at the bottom.
// True when the screen scrolled.
bool next_line() {
    display.column = 1;
    if (display.row < hosted::kRows) {
        ++display.row;
        return false;
    }
    scroll_up();
    return true;
}

}  // namespace

namespace hosted {

uint8_t text_colour() {
    return display.text;
}

uint8_t background_colour() {
    return display.background;
}

void set_text_colour(int colour) {
    display.text = static_cast<uint8_t>(colour & 31);
}

void set_background_colour(int colour) {
    display.background = static_cast<uint8_t>(colour & 7);
}

void clear_screen() {
    for (auto& row : display.screen) {
        row.fill(blank());
    }
    display.row = 1;
    display.column = 1;
    if (detail::terminal_can_draw()) {
        Drawing drawing;
        drawing.colours(display.text, display.background);
        drawing.clear();
        drawing.finish();
    }
}

void move_cursor(int row, int column) {
    display.row = std::clamp(row, 1, kRows);
    display.column = std::clamp(column, 1, kColumns);  // column 0 is column 1
    if (detail::terminal_can_draw()) {
        Drawing().finish();
    }
}

void write_text(const char* text) {
    const bool draw = detail::terminal_can_draw();
    Drawing drawing;
    bool scrolled = false;
    if (draw) {
        drawing.move(display.row, display.column);
    }
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            scrolled |= next_line();
        } else {
            Cell& cell = display.screen[display.row - 1][display.column - 1];
            cell = {*p, display.text, display.background};
            if (draw) {
                drawing.cell(cell);
            }
            if (display.column < kColumns) {
                ++display.column;
                continue;
            }
            scrolled |= next_line();
        }
        if (draw) {
            drawing.move(display.row, display.column);
        }
    }
    if (draw) {
        if (scrolled) {
            drawing.whole_screen();
        }
        drawing.finish();
    }
}

const Screen& screen() {
    return display.screen;
}

std::string screen_row(int row) {
    if (row < 1 || row > kRows) {
        throw std::out_of_range("screen row " + std::to_string(row) + " is not 1 to 25");
    }
    std::string text;
    for (const Cell& cell : display.screen[row - 1]) {
        text += cell.ch;
    }
    return text;
}

namespace detail {

void reset_screen() {
    display = Display{};
}

}  // namespace detail

}  // namespace hosted

void _clearscreen(short) {
    hosted::clear_screen();
}

void _settextposition(short sRow, short sColumn) {
    hosted::move_cursor(sRow, sColumn);
}

void _outtext(const char* psz) {
    hosted::write_text(psz);
}

short _settextcolor(short sColour) {
    const short previous = hosted::text_colour();
    hosted::set_text_colour(sColour);
    return previous;
}

short _gettextcolor(void) {
    return hosted::text_colour();
}

long _setbkcolor(long lColour) {
    const long previous = hosted::background_colour();
    hosted::set_background_colour(static_cast<int>(lColour & 7));
    return previous;
}
