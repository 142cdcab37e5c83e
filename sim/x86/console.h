// The emulated PC's console as the host provides it: the standard streams,
// the keyboard, and the 25 x 80 colour text screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim::x86 {

inline constexpr int kKeyEnd = -1;  // no key can ever come: the end of the input

class Console {
public:
    virtual ~Console() = default;
    // stream 1 standard output, 2 standard error.
    virtual void write(int stream, std::string_view bytes) = 0;
    // Whether the stream goes to a file (DOS writes it through the disk)
    // rather than to a device.
    virtual bool to_file(int stream) = 0;
    // Whether keys come from a keyboard (DOS's CON device) or from a file.
    virtual bool keys_from_keyboard() = 0;
    // The next key, waiting for it; 0 for a key without a character.
    virtual int read_key() = 0;
    // Whether read_key would return at once (a key, or the end of the input).
    virtual bool key_ready() = 0;
    // The screen: rows and columns from 0; colours as the BIOS attribute
    // gives them (text 0-15, +16 blinking; background 0-7).
    virtual void clear_screen(uint8_t text, uint8_t background) = 0;
    virtual void put_cells(int row, int column, char ch, uint8_t text, uint8_t background,
                           int count) = 0;
    virtual void move_cursor(int row, int column) = 0;
    // The whole screen up by one row, the new bottom row blank.
    virtual void scroll_up(uint8_t text, uint8_t background) = 0;
};

}  // namespace sim::x86
