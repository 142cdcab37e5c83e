/*
 * Filters emulated hardware events by kind, then stores them in memory, writes them to a file as
 * text, or both. A filter is a bit set indexed by EventKind, built from a comma-separated list of
 * class names. The table of kind names serves both the formatter and the check that recognises a
 * trace line, so the two agree. The first failed write or flush detaches the file and keeps the
 * error, while storing in memory goes on.
 */
#include "sim/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <initializer_list>

namespace sim {
namespace {

// In the order of EventKind, whose value is the index. A name must hold no blank, because
// is_trace_start() ends the name at the first one.
constexpr const char* kKindNames[] = {"port-read",  "port-write",  "config-read",  "config-write",
                                      "flash-read", "flash-write", "window-write", "cr0",
                                      "wbinvd",     "if"};

// A value printed with as many hex digits as its access is wide.
int value_digits(unsigned width) {
    return width >= 4 ? 8 : static_cast<int>(width) * 2;
}

constexpr EventKinds kinds(std::initializer_list<EventKind> list) {
    EventKinds set = 0;
    for (const EventKind kind : list) {
        // Bit n stands for the kind with value n, as record() tests it: kPortRead (0) and
        // kPortWrite (1) together give 3.
        set |= EventKinds{1} << static_cast<unsigned>(kind);
    }
    return set;
}

// Classes may overlap; since their bits are ORed, "flash,flash-writes" selects the same events as
// "flash".
constexpr TraceClass kTraceClasses[] = {
    {"ports", kinds({EventKind::kPortRead, EventKind::kPortWrite}), "port reads and writes"},
    {"config", kinds({EventKind::kConfigRead, EventKind::kConfigWrite}),
     "PCI configuration reads and writes"},
    {"flash", kinds({EventKind::kFlashRead, EventKind::kFlashWrite}),
     "what reached the flash chip: reads and writes"},
    {"flash-writes", kinds({EventKind::kFlashWrite}), "only the writes that reached the chip"},
    {"window", kinds({EventKind::kWindowWrite}), "CPU stores into C8000-FFFFF"},
    {"cpu", kinds({EventKind::kCr0Write, EventKind::kCacheFlush, EventKind::kInterruptFlag}),
     "CR0 writes, cache flushes, the interrupt flag"},
};

}  // namespace

std::span<const TraceClass> trace_classes() {
    return kTraceClasses;
}

// On refusal, kinds holds the classes accepted before the unknown name, so use it only when the
// result is empty. An empty list or a trailing comma is refused too, because no class has an empty
// name.
std::string parse_trace_filter(std::string_view list, EventKinds& kinds) {
    kinds = 0;
    while (true) {
        const size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const auto found = std::find_if(std::begin(kTraceClasses), std::end(kTraceClasses),
                                        [name](const TraceClass& c) { return c.name == name; });
        if (found == std::end(kTraceClasses)) {
            return "unknown trace class '" + std::string(name) + "'";
        }
        kinds |= found->kinds;
        if (comma == std::string_view::npos) {
            return {};
        }
        list.remove_prefix(comma + 1);
    }
}

std::string format_event(const Event& e) {
    char line[96];
    const unsigned long long us = e.time_ns / 1000;
    int n = std::snprintf(line, sizeof line, "%llu.%06llu %s", us / 1000000, us % 1000000,
                          kKindNames[static_cast<unsigned>(e.kind)]);
    // The fields go right after the time and name, which take at most 31 characters, so there is
    // room left for them in the line.
    char* rest = line + n;
    const size_t room = sizeof line - n;
    const int digits = value_digits(e.width);
    switch (e.kind) {
        case EventKind::kPortRead:
        case EventKind::kPortWrite:
            std::snprintf(rest, room, " 0x%04X w%u 0x%0*X", e.address, e.width, digits, e.value);
            break;
        case EventKind::kConfigRead:
        case EventKind::kConfigWrite:
            // Splits the address back into pfa and register: 3904h prints as 0039:04.
            std::snprintf(rest, room, " %04X:%02X w%u 0x%0*X", e.address >> 8, e.address & 0xFF,
                          e.width, digits, e.value);
            break;
        case EventKind::kFlashRead:
        case EventKind::kFlashWrite:
            std::snprintf(rest, room, " 0x%05X 0x%02X", e.address, e.value);
            break;
        case EventKind::kWindowWrite:
            std::snprintf(rest, room, " 0x%05X w%u 0x%0*X", e.address, e.width, digits, e.value);
            break;
        case EventKind::kCr0Write:
            std::snprintf(rest, room, " 0x%08X", e.value);
            break;
        case EventKind::kCacheFlush:
            break;
        case EventKind::kInterruptFlag:
            std::snprintf(rest, room, " %u", e.value);
            break;
    }
    return line;
}

bool is_trace_start(std::string_view text) {
    // The two lambdas consume what they match from the front of text, so the checks below must run
    // in the order of the line. The caller's view is a copy and does not change.
    const auto digits = [&text](size_t min, size_t max) {
        size_t n = 0;
        while (n < text.size() && n < max && text[n] >= '0' && text[n] <= '9') {
            ++n;
        }
        text.remove_prefix(n);
        return n >= min;
    };
    const auto take = [&text](char c) {
        if (text.empty() || text[0] != c) {
            return false;
        }
        text.remove_prefix(1);
        return true;
    };
    // Takes exactly six decimals; a seventh digit fails the test for the blank.
    if (!digits(1, 20) || !take('.') || !digits(6, 6) || !take(' ')) {
        return false;
    }
    // A newline may end the name as well, since a wbinvd event has no fields after it.
    const std::string_view kind = text.substr(0, text.find_first_of(" \n"));
    return std::find(std::begin(kKindNames), std::end(kKindNames), kind) != std::end(kKindNames);
}

void Trace::record(const Event& e) {
    if ((kinds_ >> static_cast<unsigned>(e.kind) & 1) == 0) {
        return;
    }
    if (keep_) {
        events_.push_back(e);
    }
    if (file_ != nullptr) {
        std::string line = format_event(e);
        line += '\n';
        // The stream may buffer the line, so a full disk can show up here on a later event or not
        // until flush().
        if (std::fputs(line.c_str(), file_) == EOF) {
            failed();
        }
    }
}

void Trace::flush() {
    if (file_ != nullptr && std::fflush(file_) != 0) {
        failed();
    }
}

void Trace::failed() {
    // Falls back to EIO so that a failure never reads as 0, which means no failure.
    write_error_ = errno != 0 ? errno : EIO;
    // Must precede settle(), which then leaves the trace active only if events are kept in memory.
    // The stream is not closed here.
    file_ = nullptr;
    settle();
}

}  // namespace sim
