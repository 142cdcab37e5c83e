/*
 * Simulates a board without flash paging: the window shows the chip from address 0 once the three
 * PAM registers read zero, and stores pass only while writes are enabled. Configuration writes to
 * the first PCI function route the window again.
 */
#include "sim/boards/pellion.h"

namespace sim {
namespace {

// Triton PAM registers of E0000-EFFFF (0x5E, 0x5F) and F0000-FFFFF (0x59).
constexpr WindowRegister kPam[] = {
    {0x5E, 0x11, 0xFF, 0x00},
    {0x5F, 0x31, 0xFF, 0x00},
    {0x59, 0x10, 0xFF, 0x00},
};

constexpr uint8_t kBiosControlPowerOn = 0x03;

}  // namespace

PellionBoard::PellionBoard(const BoardInfo& info) : info_(info) {}

void PellionBoard::attach(Machine& machine) {
    machine_ = &machine;
    triton_ = &add_chipset_function(machine, kPfaTriton, kVendorIntel, kDeviceTriton,
                                    [this](uint8_t, uint8_t) { route(); });
    // No hook is given, since route reads no register of this function.
    i82371_ = &add_chipset_function(machine, kPfa82371, kVendorIntel, kDevice82371, nullptr);
    set_power_on(kPam, [this](uint8_t index, uint8_t value) { triton_->set_reg(index, value); });
    i82371_->set_reg(kBiosControl, kBiosControlPowerOn);
    // The power-on PAM values are nonzero, so the window starts with the flash hidden.
    route();
}

void PellionBoard::route() {
    const bool shows_flash =
        at_flash_values(kPam, [this](uint8_t index) { return triton_->reg(index); });
    machine_->route_window(kBiosBase, kBiosSize, shows_flash, 0);
}

void PellionBoard::window_store(uint32_t offset, unsigned width, uint32_t value) {
    if (writes_enabled()) {
        store_bytes(*machine_, offset, width, value);
    }
}

}  // namespace sim
