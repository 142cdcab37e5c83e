// An empty socket: nothing drives the data lines, so every read floats to
// 0xFF and writes go nowhere.
#pragma once

#include "sim/chip.h"

namespace sim {

class FloatingChip final : public FlashChip {
public:
    explicit FloatingChip(const ChipInfo& info) : info_(info) {}
    const ChipInfo& info() const override { return info_; }
    uint8_t read(uint32_t address) override;
    void write(uint32_t address, uint8_t value) override;
    PowerLoss power_off(uint64_t at_ns) override;

private:
    const ChipInfo& info_;
};

}  // namespace sim
