/*
 * Holds the helpers the boards share: a PCI function that reports configuration writes, the
 * recording of registers and port bits as named values, and the splitting of wide stores into
 * bytes.
 */
#include "sim/boards/parts.h"

#include <cstdio>
#include <memory>
#include <string>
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
    // The old value must be read before the base class overwrites it. The hook runs last, so a
    // board that routes from it sees the new value.
    const uint8_t old_value = reg(index);
    PciFunction::config_write(index, value);
    if (hook_) {
        hook_(index, old_value);
    }
}

ChipsetFunction& add_chipset_function(Machine& machine, uint16_t pfa, uint16_t vendor,
                                      uint16_t device, ChipsetFunction::WriteHook hook) {
    // The cast is sound because the object added is the ChipsetFunction made here; its ownership
    // passes to the machine's PCI bus.
    return static_cast<ChipsetFunction&>(
        machine.pci().add(std::make_unique<ChipsetFunction>(pfa, vendor, device, std::move(hook))));
}

void save_register_file(std::vector<StateValue>& out, std::string_view what,
                        std::span<const uint8_t> registers) {
    for (size_t index = 0; index < registers.size(); ++index) {
        char name[32];
        std::snprintf(name, sizeof name, " register %02zXh", index);
        out.push_back({std::string(what) + name, registers[index]});
    }
}

// A page_bits of 0xC0 gives the name mask 3F and drops the top two bits of the value.
void save_port_bits(std::vector<StateValue>& out, uint16_t port, uint8_t value, uint8_t page_bits) {
    char name[48];
    std::snprintf(name, sizeof name, "port %Xh outside its page bits (mask %02Xh)", port,
                  static_cast<uint8_t>(~page_bits));
    out.push_back({name, static_cast<uint32_t>(value & ~page_bits)});
}

// Storing 0x1234 with width 2 at 0x100 sends 0x34 to 0x100, then 0x12 to 0x101.
void store_wide(Machine& machine, uint32_t chip_address, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width; ++i) {
        machine.flash_write(chip_address + i, static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace sim
