/*
 * Prices console output in virtual nanoseconds, keeping the cursor's column from one call to the
 * next so that a line wrapping at column 80 pays for its scroll.
 */
#include "sim/console_time.h"

namespace sim {

uint64_t ConsoleTime::screen_ns(std::string_view bytes) {
    uint64_t ns = bytes.size() * kTeletypeCharNs;
    for (const char c : bytes) {
        if (c == '\n') {
            ns += kScrollNs;
        } else if (c == '\r') {
            column_ = 0;
        } else if (c == '\b') {
            column_ = column_ > 0 ? column_ - 1 : 0;
        } else if (c != '\a' && ++column_ == kColumns) {
            column_ = 0;
            ns += kScrollNs;
        }
    }
    return ns;
}

}  // namespace sim
