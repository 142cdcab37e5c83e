// A flash chip on the emulated flash bus.  Addresses are chip addresses
// (0 .. size-1); the board has already applied its page bits.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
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

// What a chip was doing when the power failed.
struct PowerLoss {
    std::string doing;         // "programming the byte at 1C000", "idle", ...
    uint32_t address = 0;      // what it concerned; when idle, its last program or erase
    bool interrupted = false;  // an operation was cut short: its cells hold neither
};

class FlashChip {
public:
    virtual ~FlashChip() = default;
    virtual const ChipInfo& info() const = 0;
    virtual uint8_t read(uint32_t address) = 0;
    virtual void write(uint32_t address, uint8_t value) = 0;
    // The power fails at at_ns: the array is left as the datasheet says an
    // interrupted operation leaves it, the same cut giving the same bytes,
    // and the chip powers on again in read mode.
    virtual PowerLoss power_off(uint64_t at_ns) = 0;
    // The array itself while a read shows it and changes nothing (read-array
    // mode), so that a run of reads may be copied from it; else null.
    virtual const uint8_t* array_view() const { return nullptr; }
};

// What a byte holds after a cut, drawn from its address and the moment so
// that a cut repeats exactly: a program cut short took some of the new zero
// bits and not the others (when there are two or more); an erase cut short
// left each bit old or erased.
uint8_t part_programmed(uint8_t old, uint8_t value, uint32_t address, uint64_t at_ns);
uint8_t part_erased(uint8_t old, uint32_t address, uint64_t at_ns);

// The image must be info.size bytes and outlive the chip; the clock times
// embedded operations and pulses.
std::unique_ptr<FlashChip> make_chip(const ChipInfo& info, FlashImage& image, const Clock& clock,
                                     const ChipFaults& faults);

}  // namespace sim
