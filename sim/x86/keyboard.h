// The keyboard as DOS and the BIOS share it: the console's keys with one of
// lookahead, so a status call can tell a waiting key from the end of input.
#pragma once

#include <optional>

#include "sim/x86/console.h"

namespace sim::x86 {

class Keyboard {
public:
    explicit Keyboard(Console& console) : console_(console) {}

    bool from_keyboard() { return console_.keys_from_keyboard(); }

    // A key can be read at once.
    bool key_waiting() {
        if (!pending_ && console_.key_ready()) {
            pending_ = console_.read_key();
        }
        return pending_ && *pending_ != kKeyEnd;
    }

    // No key will ever come; waits until that is known.
    bool at_end() {
        if (!pending_) {
            pending_ = console_.read_key();
        }
        return *pending_ == kKeyEnd;
    }

    // The next key, waiting for it; kKeyEnd at the end of the input.  A
    // key without a character comes as 0 and then its scan code, which the
    // host's terminal does not tell: 0 again.
    int take() {
        const bool scan_code_follows = !pending_ && from_keyboard();
        const int key = pending_ ? *pending_ : console_.read_key();
        pending_.reset();
        if (key == kKeyEnd || (key == 0 && scan_code_follows)) {
            pending_ = key;  // the end stays; the scan code is next
        }
        return key;
    }

private:
    Console& console_;
    std::optional<int> pending_;
};

}  // namespace sim::x86
