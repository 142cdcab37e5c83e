// The emulated PC's console as the host shows it: the standard streams, the
// keys and the 25 x 80 text screen.  The seam's console and display calls are
// made of these, and so is the console of a guest program run on the
// emulated PC's own CPU.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hosted {

// ---- Streams ----
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;
// Writes to the process's standard output or error, or to the strings a test
// captures.
void write_console(int stream, std::string_view text);
// The system's messages to a file or a pipe wait to go out in stretches;
// this puts them out now.  Every other write to the streams does it first.
void flush_console();
// The error that first lost text written to a stream (a pipe whose reader
// has gone: EPIPE), or 0.  Such text is dropped and the run goes on.
int console_lost(int stream);
// Whether the stream goes to a file (a pipe included, as DOS makes one)
// rather than to a device; a captured stream is the screen.
bool console_to_file(int stream);

// ---- Keys ----
inline constexpr int kNoKey = -1;  // no key can ever come (end of input)
// Whether standard input is a terminal, whose keys are read raw, without
// echo; otherwise keys are its bytes, one at a time.
bool keys_from_terminal();
// The next key, waiting for it; 0 for a key without a character.
int read_key();
// Whether a key, or the end of the input, is waiting; waits a moment when not,
// so that a loop polling it does not spin a core.
bool key_waiting();

// ---- Screen ----
// The screen is kept whether or not a terminal shows it.
struct Cell {
    char ch = ' ';
    uint8_t fg = 7;  // 0-15, +16 blinking
    uint8_t bg = 0;  // 0-7
};
inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
using Screen = std::array<std::array<Cell, kColumns>, kRows>;
const Screen& screen();
std::string screen_row(int row);  // row 1-25 as text, trailing blanks kept

// The colours the next text takes: text 0-15, +16 blinking (masked to 31);
// background 0-7 (masked to 7).
uint8_t text_colour();
uint8_t background_colour();
void set_text_colour(int colour);
void set_background_colour(int colour);
// Blanks the screen in the current colours; the cursor goes home.
void clear_screen();
// Row and column from 1, each clamped to the screen.
void move_cursor(int row, int column);
// Writes at the cursor; '\n' ends a line, and the bottom line's end scrolls.
void write_text(const char* text);

}  // namespace hosted
