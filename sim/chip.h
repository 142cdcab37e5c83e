// A flash chip on the emulated flash bus.  Addresses are chip addresses
// (0 .. size-1); the board has already applied its page bits.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/flash_image.h"

namespace sim {

enum class ChipKind { kSectorErase, kBulkErase };

struct ChipInfo {
    std::string_view name;  // --chip value
    std::string_view part;  // maker's part name, for messages
    uint8_t maker;
    uint8_t device;
    uint32_t size;
    uint32_t sector_size;  // == size for bulk-erase chips
    ChipKind kind;
};

// The five chips: am29f010, am29f040, i28f020, am28f010, am28f020.
std::span<const ChipInfo> chip_catalog();
const ChipInfo* find_chip(std::string_view name);  // null if unknown

class FlashChip {
public:
    virtual ~FlashChip() = default;
    virtual const ChipInfo& info() const = 0;
    virtual uint8_t read(uint32_t address) = 0;
    virtual void write(uint32_t address, uint8_t value) = 0;
};

// The image must be info.size bytes and outlive the chip; the clock times
// embedded operations and pulses.
std::unique_ptr<FlashChip> make_chip(const ChipInfo& info, FlashImage& image, const Clock& clock,
                                     const ChipFaults& faults);

}  // namespace sim
