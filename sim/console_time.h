// What the board's console takes for the bytes DOS writes to it: on the
// screen, each character through the video BIOS's teletype and a scroll at
// every line feed; redirected to a file, the file write's copy.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/clock.h"

namespace sim {

class ConsoleTime {
public:
    inline static constexpr int kColumns = 80;

    // DOS's bytes (lines end in CR LF) on the screen.  The cursor starts on
    // the bottom row, as after a prompt on a full screen, so every line feed
    // scrolls, and so does a line that runs past the last column.
    uint64_t screen_ns(std::string_view bytes);
    static uint64_t file_ns(uint64_t bytes) { return bytes * kFileByteNs; }
    void reset() { column_ = 0; }

private:
    int column_ = 0;
};

}  // namespace sim
