#include "sim/boards/quarl.h"

namespace sim {
namespace {

constexpr uint8_t kSmmMemory = 0x80;      // 591 register 0x7C
constexpr uint8_t kSmiLock = 0x40;        // 591 register 0x7C
constexpr uint8_t kSmiGeneration = 0x80;  // 593 register 0x6D

// 591 attribute registers for E0000-EFFFF and F0000-FFFFF; all zero maps the flash.
constexpr WindowRegister kAttributes[] = {
    {0x70, 0x9A, 0xFF, 0x00},
    {0x71, 0x6E, 0xFF, 0x00},
    {0x68, 0x3B, 0xFF, 0x00},
    {0x69, 0x2D, 0xFF, 0x00},
};

constexpr uint8_t kMiscSetPowerOn = 0xC5;  // SMM memory on, SMI handler lock set
constexpr uint8_t kSecTlPowerOn = 0x81;    // SMI generation on

}  // namespace

QuarlBoard::QuarlBoard(const BoardInfo& info, const Faults& faults, const QuarlVariant& variant)
    : info_(info), variant_(variant), smi_locked_(faults.smi_locked) {}

void QuarlBoard::attach(Machine& machine) {
    machine_ = &machine;
    vlsi591_ = &add_chipset_function(
        machine, kPfa591, kVendorVlsi, variant_.device_591,
        [this](uint8_t index, uint8_t old_value) { after_591_write(index, old_value); });
    vlsi593_ = &add_chipset_function(machine, kPfa593, kVendorVlsi, variant_.device_593,
                                     [this](uint8_t, uint8_t) { route(); });
    set_power_on(kAttributes,
                 [this](uint8_t index, uint8_t value) { vlsi591_->set_reg(index, value); });
    vlsi591_->set_reg(kMiscSet, kMiscSetPowerOn);
    vlsi593_->set_reg(kSecTl, kSecTlPowerOn);
    machine.ports().claim(variant_.page_port_high, this);
    machine.ports().claim(variant_.page_port_low, this);
    route();
}

void QuarlBoard::after_591_write(uint8_t index, uint8_t old_value) {
    // A running SMI handler holds the lock: the bit cannot be cleared.
    if (index == kMiscSet && smi_locked_ && (old_value & kSmiLock) != 0) {
        vlsi591_->set_reg(kMiscSet, vlsi591_->reg(kMiscSet) | kSmiLock);
    }
    route();
}

unsigned QuarlBoard::page() const {
    return (~latch_high_ & 1u) << 1 | (~latch_low_ & 1u);
}

void QuarlBoard::route() {
    const bool shows_flash =
        at_flash_values(kAttributes, [this](uint8_t index) { return vlsi591_->reg(index); });
    machine_->route_window(kBiosBase, kBiosSize, shows_flash, page() * kPageSize);
    // The 593's power management raises SMIs while their generation is on.
    machine_->set_smi_source((vlsi593_->reg(kSecTl) & kSmiGeneration) != 0);
}

// Detection switches SMM off for good: the BIOS sets it up again at the next boot.
uint8_t QuarlBoard::lasting_bits(uint16_t pfa, uint8_t index) const {
    if (pfa == kPfa591 && index == kMiscSet) {
        return kSmmMemory | kSmiLock;
    }
    return pfa == kPfa593 && index == kSecTl ? kSmiGeneration : 0;
}

void QuarlBoard::window_store(uint32_t offset, unsigned width, uint32_t value) {
    store_bytes(*machine_, page() * kPageSize + offset, width, value);
}

uint32_t QuarlBoard::port_read(uint16_t port, unsigned) {
    return port == variant_.page_port_high ? latch_high_ : latch_low_;
}

void QuarlBoard::set_page_latches(uint8_t high, uint8_t low) {
    latch_high_ = high;
    latch_low_ = low;
    route();
}

void QuarlBoard::port_write(uint16_t port, unsigned, uint32_t value) {
    const auto byte = static_cast<uint8_t>(value);
    if (port == variant_.page_port_high) {
        set_page_latches(byte, latch_low_);
    } else {
        set_page_latches(latch_high_, byte);
    }
}

}  // namespace sim
