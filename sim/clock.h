// Virtual time of the emulated PC, in nanoseconds.  Every bus access costs a
// little, and so does what the board does off the bus: its 486's own code
// (the x86 CPU and the hosted build's cost model charge that) and its console.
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

// The console of a 486DX2-66 with an ISA VGA in 80 x 25 text mode, where DOS
// writes to CON through the video BIOS's teletype (int 29h, int 10h 0Eh).
//
// A 16-bit ISA memory cycle to the VGA's text buffer: 3 bus clocks of 120 ns
// at 8.33 MHz and the one wait state VGA cards of the kind add, 480 ns.
inline constexpr uint64_t kVideoWordNs = 480;
// One character: about 450 instructions (DOS's cooked CON output with its
// Ctrl-C check, and the BIOS teletype: cursor from the BIOS data area, the
// control characters, the cell's address) at 2.5 clocks of 15 ns each,
// 16.9 us; the character into the text buffer, one cycle; and the new cursor
// to the CRT controller, two word OUTs to 3D4h.
inline constexpr uint64_t kTeletypeCodeNs = 16900;
inline constexpr uint64_t kTeletypeCharNs = kTeletypeCodeNs + kVideoWordNs + 2 * kPortAccessNs;
// A line feed on the bottom row scrolls the screen (int 10h 06h): rows 1-24
// moved up a row, each of their 80 x 24 cells read and written across the
// bus, and the bottom row's 80 cells blanked, 3,920 cycles.
inline constexpr uint64_t kScrollNs = (2 * 24 * 80 + 80) * kVideoWordNs;
// Console output redirected to a file costs what DOS's file writes cost: the
// bytes copied into its buffers, each a RAM access.
inline constexpr uint64_t kFileByteNs = kRamAccessNs;

class Clock {
public:
    uint64_t now_ns() const { return now_ns_; }
    uint64_t now_us() const { return now_ns_ / 1000; }
    void advance(uint64_t ns) { now_ns_ += ns; }

private:
    uint64_t now_ns_ = 0;
};

}  // namespace sim
