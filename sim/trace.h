// A record of what the emulated hardware saw: port, configuration and flash
// bus accesses, stores into the window area, and the CPU events that matter
// to flash safety.  Tests read it; --trace writes it as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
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

    void record(const Event& e);
    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }

private:
    void settle() { active_ = keep_ || file_ != nullptr; }

    bool active_ = false;
    bool keep_ = false;
    std::FILE* file_ = nullptr;
    std::vector<Event> events_;
};

}  // namespace sim
