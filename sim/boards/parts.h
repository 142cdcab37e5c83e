// What the boards share: chipset PCI functions that tell the board about
// configuration writes, tables of the registers that route the window, and
// the plain write path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "sim/machine.h"
#include "sim/pci_bus.h"

namespace sim {

// A chipset's PCI function.  Its identifiers are read-only; after every other
// configuration write the board (if it gave a hook) hears which register
// changed and what it held.
class ChipsetFunction final : public PciFunction {
public:
    using WriteHook = std::function<void(uint8_t index, uint8_t old_value)>;

    ChipsetFunction(uint16_t pfa, uint16_t vendor, uint16_t device, WriteHook hook);
    void config_write(uint8_t index, uint8_t value) override;

private:
    WriteHook hook_;
};

ChipsetFunction& add_chipset_function(Machine& machine, uint16_t pfa, uint16_t vendor,
                                      uint16_t device, ChipsetFunction::WriteHook hook);

// A register that takes part in routing the window: its power-on value, and
// the bits that must hold `flash` for the window to show the chip.
struct WindowRegister {
    uint8_t index;
    uint8_t power_on;
    uint8_t mask;
    uint8_t flash;
};

template <typename SetRegister>
void set_power_on(std::span<const WindowRegister> table, SetRegister&& set) {
    for (const WindowRegister& r : table) {
        set(r.index, r.power_on);
    }
}

template <typename ReadRegister>
bool at_flash_values(std::span<const WindowRegister> table, ReadRegister&& read) {
    return std::all_of(table.begin(), table.end(), [&](const WindowRegister& r) {
        return (read(r.index) & r.mask) == r.flash;
    });
}

// State that must be as at power-on after the system exits (Board::save_state):
// each register of a file, as "<what> register XXh"; a port's bits outside
// its page bits; one named value.
void save_register_file(std::vector<StateValue>& out, std::string_view what,
                        std::span<const uint8_t> registers);
void save_port_bits(std::vector<StateValue>& out, uint16_t port, uint8_t value, uint8_t page_bits);

// The plain write path: a store reaches the chip as byte cycles, lowest
// address first.  The programmers' stores are single bytes; wider ones go
// out of line.
void store_wide(Machine& machine, uint32_t chip_address, unsigned width, uint32_t value);
inline void store_bytes(Machine& machine, uint32_t chip_address, unsigned width, uint32_t value) {
    if (width == 1) [[likely]] {
        machine.flash_write(chip_address, static_cast<uint8_t>(value));
    } else {
        store_wide(machine, chip_address, width, value);
    }
}

}  // namespace sim
