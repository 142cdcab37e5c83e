// Virtual time of the emulated PC, in nanoseconds.  Every bus access costs a
// little; nothing else moves it.
#pragma once

#include <cstdint>

namespace sim {

// What one access costs in virtual time.
inline constexpr uint64_t kPortAccessNs = 1000;
// The flash and the card windows sit on the 8-bit ISA side: a memory cycle
// there is 6 bus clocks of 120 ns at 8.33 MHz, 720 ns, which already covers
// the 90-150 ns access time of the flash parts, so no wait state is added.
inline constexpr uint64_t kWindowAccessNs = 720;
inline constexpr uint64_t kRamAccessNs = 100;
inline constexpr uint64_t kRefreshToggleNs = 15000;  // port 0x61 bit 4 period / 2

class Clock {
public:
    uint64_t now_ns() const { return now_ns_; }
    uint64_t now_us() const { return now_ns_ / 1000; }
    void advance(uint64_t ns) { now_ns_ += ns; }

private:
    uint64_t now_ns_ = 0;
};

}  // namespace sim
