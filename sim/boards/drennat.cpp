/*
 * Simulates a board whose BIOS window shows the flash only while two PCI functions both hold their
 * flash values. A configuration write to either function, or a write to the page port, calls
 * route, which works out the window again from the current registers and latch. Stores use the
 * same page number to form the chip address.
 */
#include "sim/boards/drennat.h"

namespace sim {
namespace {

// Attributes of E0000-EFFFF (0x5E, 0x5F) and F0000-FFFFF (0x59) in each part.
constexpr WindowRegister kOpbAttributes[] = {
    {0x5E, 0x11, 0xFF, 0x33},
    {0x5F, 0x22, 0xFF, 0x33},
    {0x59, 0x10, 0xFF, 0x30},
};
constexpr WindowRegister kOmcAttributes[] = {
    {0x5E, 0x31, 0xFF, 0x00},
    {0x5F, 0x13, 0xFF, 0x00},
    {0x59, 0x30, 0xFF, 0x03},
};

constexpr uint8_t kPageBits = 0xC0;

}  // namespace

DrennatBoard::DrennatBoard(const BoardInfo& info) : info_(info) {}

void DrennatBoard::attach(Machine& machine) {
    machine_ = &machine;
    // The hook ignores which register changed, because route reads both tables afresh. It also
    // needs both function pointers, so nothing may trigger it before the second one is set.
    const auto reroute = [this](uint8_t, uint8_t) { route(); };
    opb_ = &add_chipset_function(machine, kPfaOpb, kVendorIntel, kDeviceOpb, reroute);
    omc_ = &add_chipset_function(machine, kPfaOmc, kVendorIntel, kDeviceOmc, reroute);
    set_power_on(kOpbAttributes,
                 [this](uint8_t index, uint8_t value) { opb_->set_reg(index, value); });
    set_power_on(kOmcAttributes,
                 [this](uint8_t index, uint8_t value) { omc_->set_reg(index, value); });
    machine.ports().claim(kPagePort, this);
    route();
}

void DrennatBoard::route() {
    const bool shows_flash =
        at_flash_values(kOpbAttributes, [this](uint8_t index) { return opb_->reg(index); }) &&
        at_flash_values(kOmcAttributes, [this](uint8_t index) { return omc_->reg(index); });
    // At power-on the attributes differ from their flash values, so the flash is hidden; the latch
    // value 0xC5 already selects page 3, chip address 0x60000.
    machine_->route_window(kBiosBase, kBiosSize, shows_flash, page() * kPageSize);
}

void DrennatBoard::window_store(uint32_t offset, unsigned width, uint32_t value) {
    store_bytes(*machine_, page() * kPageSize + offset, width, value);
}

void DrennatBoard::save_state(std::vector<StateValue>& out) const {
    // With the latch at 0xC5 this records 0x05.
    save_port_bits(out, kPagePort, page_latch_, kPageBits);
}

uint32_t DrennatBoard::port_read(uint16_t, unsigned) {
    return page_latch_;
}

void DrennatBoard::set_page_latch(uint8_t value) {
    page_latch_ = value;
    route();
}

void DrennatBoard::port_write(uint16_t, unsigned, uint32_t value) {
    set_page_latch(static_cast<uint8_t>(value));
}

}  // namespace sim
