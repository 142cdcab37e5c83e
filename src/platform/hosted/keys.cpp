// Keys: one at a time from the terminal in raw mode, or a byte at a time from
// standard input when it is not a terminal, or from a test's script.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "hosted/hosted.h"
#include "hosted/hosted_internal.h"
#include "zelkov/platform.h"

namespace {

std::optional<std::string> script;
size_t script_position = 0;

constexpr int kEscape = 0x1B;
// The rest of an escape sequence arrives with its first byte; an Esc key
// pressed alone is followed by nothing.
constexpr int kSequenceWaitMs = 30;
// How long a key test waits when no key is there, so that a loop polling it
// does not spin a core.
constexpr int kIdleWaitMs = 5;

bool input_within(int timeout_ms) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready;
    do {
        ready = poll(&input, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;  // a byte, the end of input, or a closed descriptor
}

// One byte of standard input; -1 at the end of input.
int read_byte() {
    unsigned char byte;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) {
            return byte;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

int next_sequence_byte() {
    return input_within(kSequenceWaitMs) ? read_byte() : -1;
}

// A key from the terminal; a cursor or function key's escape sequence is read
// whole and gives 0, a key without a character.
int terminal_key() {
    const hosted::detail::RawKeys raw;
    const int first = read_byte();
    if (first != kEscape) {
        return first < 0 ? hosted::kNoKey : first;
    }
    const int introducer = next_sequence_byte();
    if (introducer < 0) {
        return kEscape;
    }
    if (introducer == '[') {
        int byte;
        do {
            byte = next_sequence_byte();  // parameters, up to the final byte
        } while (byte >= 0 && (byte < 0x40 || byte > 0x7E));
    } else if (introducer == 'O') {
        next_sequence_byte();
    }
    return 0;
}

}  // namespace

namespace hosted {

static_assert(kNoKey == KEY_NONE);

void script_keys(std::string_view keys) {
    script = std::string(keys);
    script_position = 0;
}

void use_real_keys() {
    script.reset();
}

int read_key() {
    flush_console();
    if (script) {
        if (script_position == script->size()) {
            return kNoKey;
        }
        return static_cast<unsigned char>((*script)[script_position++]);
    }
    if (keys_from_terminal()) {
        return terminal_key();
    }
    const int byte = read_byte();
    return byte < 0 ? kNoKey : byte;
}

bool key_waiting() {
    flush_console();
    if (script) {
        return true;  // a key, or the end of the script
    }
    // On a terminal a key is only seen before Enter in raw mode.
    std::optional<detail::RawKeys> raw;
    if (keys_from_terminal()) {
        raw.emplace();
    }
    return input_within(0) || input_within(kIdleWaitMs);
}

namespace detail {

void reset_keys() {
    use_real_keys();
}

}  // namespace detail

}  // namespace hosted

int plat_getch(void) {
    hosted::detail::echo_ctrl_break();
    return hosted::read_key();
}

BOOL plat_kbhit(void) {
    hosted::detail::echo_ctrl_break();
    return hosted::key_waiting() ? TRUE : FALSE;
}
