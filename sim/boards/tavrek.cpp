/*
 * Routes the BIOS window from two BCU attribute registers and a page latch, and answers the I/O
 * ports through which a program changes them. Port writes go by way of an index to the ESC or BCU
 * registers, or straight to the latch. A change to the BCU registers or the latch ends in route(),
 * which hands the result to the machine; an ESC write may instead move the port the latch answers
 * at. attach() must run first, since routing and port claims use the machine pointer it sets.
 */
#include "sim/boards/tavrek.h"

namespace sim {
namespace {

constexpr uint8_t kEscOpen = 0x0F;
constexpr uint8_t kEscClosed = 0x00;
constexpr uint16_t kGpcsPowerOn = 0x0E30;
constexpr uint32_t kHiAxsPowerOn = 0x0000F3F0;
constexpr uint32_t kHiAtrPowerOn = 0x00FFC0C0;
constexpr uint8_t kPageBits = 0x30;

}  // namespace

TavrekBoard::TavrekBoard(const BoardInfo& info) : info_(info) {}

void TavrekBoard::attach(Machine& machine) {
    machine_ = &machine;
    bcu_ = &add_chipset_function(machine, kPfaBcu, kVendorBcu, kDeviceBcu, nullptr);
    pceb_ = &add_chipset_function(machine, kPfaPceb, kVendorIntel, kDevicePceb, nullptr);
    // Set before the claims below, since page_port() derives from these two bytes: 0x0E30 + 2
    // claims port 0x0E32.
    esc_[kEscGpcsLow] = static_cast<uint8_t>(kGpcsPowerOn);
    esc_[kEscGpcsHigh] = static_cast<uint8_t>(kGpcsPowerOn >> 8);
    bcu_hi_axs_ = kHiAxsPowerOn;
    bcu_hi_atr_ = kHiAtrPowerOn;
    for (const uint16_t port :
         {kEscIndexPort, kEscDataPort, kBcuDataPort, kBcuIndexPort, page_port()}) {
        machine.ports().claim(port, this);
    }
    route();
}

uint16_t TavrekBoard::gpcs() const {
    return static_cast<uint16_t>(esc_[kEscGpcsLow] | esc_[kEscGpcsHigh] << 8);
}

uint32_t TavrekBoard::bcu_reg(uint32_t index) const {
    switch (index) {
        case kBcuHiAxs:
            return bcu_hi_axs_;
        case kBcuHiAtr:
            return bcu_hi_atr_;
        default:
            return 0xFFFFFFFF;  // nothing else of the BCU is modelled
    }
}

void TavrekBoard::set_bcu_reg(uint32_t index, uint32_t value) {
    if (index == kBcuHiAxs) {
        bcu_hi_axs_ = value;
    } else if (index == kBcuHiAtr) {
        bcu_hi_atr_ = value;
    }
    route();
}

void TavrekBoard::route() {
    // Both registers must be zero for the flash to show, so their power-on values keep it hidden.
    // The latch's initial 0xFF selects page 3, flash offset 0x60000.
    const bool shows_flash = bcu_hi_axs_ == 0 && bcu_hi_atr_ == 0;
    machine_->route_window(kBiosBase, kBiosSize, shows_flash, page() * kPageSize);
}

void TavrekBoard::window_store(uint32_t offset, unsigned width, uint32_t value) {
    store_bytes(*machine_, page() * kPageSize + offset, width, value);
}

void TavrekBoard::save_state(std::vector<StateValue>& out) const {
    save_register_file(out, "ESC", esc_);
    out.push_back({"ESC configuration access (1 open)", esc_open_ ? 1u : 0u});
    out.push_back({"BCU register FFCD0018h", bcu_hi_axs_});
    out.push_back({"BCU register FFC00018h", bcu_hi_atr_});
    save_port_bits(out, page_port(), page_latch_, kPageBits);
}

uint32_t TavrekBoard::port_read(uint16_t port, unsigned) {
    switch (port) {
        case kEscIndexPort:
            return esc_index_;
        case kEscDataPort:
            // While access is closed, even the identification register reads as 0xFF.
            return esc_open_ ? esc_[esc_index_] : 0xFF;
        case kBcuIndexPort:
            return bcu_index_;
        case kBcuDataPort:
            return bcu_reg(bcu_index_);
        default:
            // The page port moves with the GPCS base, so it cannot be a case label.
            return page_latch_;
    }
}

void TavrekBoard::port_write(uint16_t port, unsigned, uint32_t value) {
    switch (port) {
        case kEscIndexPort:
            esc_index_ = static_cast<uint8_t>(value);
            break;
        case kEscDataPort:
            esc_write(static_cast<uint8_t>(value));
            break;
        case kBcuIndexPort:
            bcu_index_ = value;
            break;
        case kBcuDataPort:
            set_bcu_reg(bcu_index_, value);
            break;
        default:
            set_page_latch(static_cast<uint8_t>(value));
            break;
    }
}

void TavrekBoard::esc_write(uint8_t value) {
    // The identification register always takes the key; the rest only while open.
    if (esc_index_ == kEscId) {
        esc_[kEscId] = value;
        // Other values are stored but leave access as it was.
        if (value == kEscOpen) {
            esc_open_ = true;
        } else if (value == kEscClosed) {
            esc_open_ = false;
        }
        return;
    }
    if (esc_open_) {
        set_esc_reg(esc_index_, value);
    }
}

void TavrekBoard::set_esc_reg(uint8_t index, uint8_t value) {
    const uint16_t old_page_port = page_port();
    esc_[index] = value;
    // The base changes one byte at a time and the claim follows each half: from 0x0E30, a low byte
    // of 0x00 moves the port to 0x0E02 before the high byte changes.
    if (page_port() != old_page_port) {
        machine_->ports().claim(old_page_port, nullptr);
        machine_->ports().claim(page_port(), this);
    }
}

void TavrekBoard::set_page_latch(uint8_t value) {
    page_latch_ = value;
    route();
}

}  // namespace sim
