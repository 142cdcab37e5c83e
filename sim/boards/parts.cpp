#include "sim/boards/parts.h"

#include <memory>
#include <utility>

namespace sim {

namespace {
constexpr uint8_t kFirstWritableRegister = 0x04;  // past the vendor and device identifiers
}  // namespace

ChipsetFunction::ChipsetFunction(uint16_t pfa, uint16_t vendor, uint16_t device, WriteHook hook)
    : PciFunction(pfa, vendor, device), hook_(std::move(hook)) {}

void ChipsetFunction::config_write(uint8_t index, uint8_t value) {
    if (index < kFirstWritableRegister) {
        return;
    }
    const uint8_t old_value = reg(index);
    PciFunction::config_write(index, value);
    if (hook_) {
        hook_(index, old_value);
    }
}

ChipsetFunction& add_chipset_function(Machine& machine, uint16_t pfa, uint16_t vendor,
                                      uint16_t device, ChipsetFunction::WriteHook hook) {
    return static_cast<ChipsetFunction&>(
        machine.pci().add(std::make_unique<ChipsetFunction>(pfa, vendor, device, std::move(hook))));
}

void store_wide(Machine& machine, uint32_t chip_address, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width; ++i) {
        machine.flash_write(chip_address + i, static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace sim
