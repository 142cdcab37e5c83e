#include "sim/trace.h"

#include <cstdio>

namespace sim {
namespace {

constexpr const char* kKindNames[] = {"port-read",  "port-write",  "config-read",  "config-write",
                                      "flash-read", "flash-write", "window-write", "cr0",
                                      "wbinvd",     "if"};

// A value printed with as many hex digits as its access is wide.
int value_digits(unsigned width) {
    return width >= 4 ? 8 : static_cast<int>(width) * 2;
}

}  // namespace

std::string format_event(const Event& e) {
    char line[96];
    const unsigned long long us = e.time_ns / 1000;
    int n = std::snprintf(line, sizeof line, "%llu.%06llu %s", us / 1000000, us % 1000000,
                          kKindNames[static_cast<unsigned>(e.kind)]);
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

void Trace::record(const Event& e) {
    if (keep_) {
        events_.push_back(e);
    }
    if (file_ != nullptr) {
        std::string line = format_event(e);
        line += '\n';
        std::fputs(line.c_str(), file_);
    }
}

}  // namespace sim
