// A record of what the emulated hardware saw: port, configuration and flash
// bus accesses, stores into the window area, and the CPU events that matter
// to flash safety.  Tests read it; --trace writes it as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class EventKind : uint8_t {
    kPortRead,  // address = port, width 1/2/4
    kPortWrite,
    kConfigRead,  // address = (pfa << 8) | register, width 1/2/4
    kConfigWrite,
    kFlashRead,  // address = chip address, width 1: what reached the chip
    kFlashWrite,
    kWindowWrite,   // address = physical, width 1/2/4: a CPU store into C8000-FFFFF
    kCr0Write,      // value = new CR0
    kCacheFlush,    // wbinvd
    kInterruptFlag  // value = new IF (0/1), by cli, sti or popf
};

struct Event {
    uint64_t time_ns;
    EventKind kind;
    uint8_t width;
    uint32_t address;
    uint32_t value;
};

// One line of text per event, as --trace writes it.
std::string format_event(const Event& e);

// Whether text begins as a line that format_event writes: the time in
// seconds with six decimals, a blank and the name of a kind of event.
bool is_trace_start(std::string_view text);

// A set of event kinds, one bit each.
using EventKinds = uint32_t;
inline constexpr EventKinds kAllEvents = ~EventKinds{0};

// A named class of events, as --trace-filter lists them.
struct TraceClass {
    std::string_view name;
    EventKinds kinds;
    std::string_view help;
};

// ports, config, flash, flash-writes, window, cpu.
std::span<const TraceClass> trace_classes();

// Parses a --trace-filter list: comma-separated class names.  Returns the
// reason it was refused, or an empty string.
std::string parse_trace_filter(std::string_view list, EventKinds& kinds);

class Trace {
public:
    // Keep events in memory (tests), write them to a file, or both.
    void keep(bool on) {
        keep_ = on;
        settle();
    }
    void write_to(std::FILE* file) {
        file_ = file;
        settle();
    }
    // One flag, tested on every emulated access.
    bool active() const { return active_; }
    // Only events of these kinds are recorded.
    void filter(EventKinds kinds) { kinds_ = kinds; }

    void record(const Event& e);
    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }

    // Writes out what the file's buffer holds.  After a write fails the file
    // gets nothing more, and write_error() tells why (0: no failure).
    void flush();
    int write_error() const { return write_error_; }

private:
    void settle() { active_ = keep_ || file_ != nullptr; }
    void failed();

    bool active_ = false;
    bool keep_ = false;
    std::FILE* file_ = nullptr;
    EventKinds kinds_ = kAllEvents;
    int write_error_ = 0;
    std::vector<Event> events_;
};

}  // namespace sim
