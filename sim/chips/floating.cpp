/*
 * Holds no bus state, so reads ignore earlier writes and power loss changes nothing.
 */
#include "sim/chips/floating.h"

namespace sim {

uint8_t FloatingChip::read(uint32_t) {
    return 0xFF;
}

void FloatingChip::write(uint32_t, uint8_t) {}

PowerLoss FloatingChip::power_off(uint64_t) {
    return {.doing = "absent, nothing in the socket"};
}

}  // namespace sim
