/*
 * Works out what a byte holds when power fails during a program or erase, hashing address and time
 * so that equal cuts repeat exactly.
 */
#include <bit>
#include <cstdint>

#include "sim/chip.h"

namespace sim {
namespace {

uint8_t cut_bits(uint32_t address, uint64_t at_ns) {
    uint64_t x = at_ns * 0x9E3779B97F4A7C15ull ^ address;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return static_cast<uint8_t>(x >> 24);
}

}  // namespace

uint8_t part_programmed(uint8_t old, uint8_t value, uint32_t address, uint64_t at_ns) {
    const auto zeros = static_cast<uint8_t>(old & ~value);
    auto taken = static_cast<uint8_t>(zeros & cut_bits(address, at_ns));
    // With two or more bits to clear, the result is neither old nor finished: 0xFF towards 0xF0
    // falls back to 0xFE.
    if (std::popcount(zeros) >= 2 && (taken == 0 || taken == zeros)) {
        taken = zeros & static_cast<uint8_t>(-zeros);
    }
    return static_cast<uint8_t>(old & ~taken);
}

uint8_t part_erased(uint8_t old, uint32_t address, uint64_t at_ns) {
    return old | cut_bits(address, at_ns);
}

}  // namespace sim
