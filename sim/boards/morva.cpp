#include "sim/boards/morva.h"

#include <array>

namespace sim {
namespace {

constexpr uint8_t kIdentityPowerOn = 0x8D;

// Shadow attributes of E0000-FFFFF and the ROMSET shadow bits (5-4).
constexpr WindowRegister kAttributes[] = {
    {0x17, 0x3A, 0xFF, 0x55},
    {0x18, 0x4B, 0xFF, 0x55},
    {0x11, 0x21, 0xFF, 0x00},
    {0x12, 0x62, 0xFF, 0x00},
    {MorvaBoard::kRomSet, 0xF3, 0x30, 0x00},
};

// The stores the board's flash-store routine makes, as the board decodes
// them: the data always comes from byte lane 2 of the aligned dword, and the
// store's shape gives the chip's two low address bits.
struct StorePattern {
    unsigned width;
    uint32_t low_bits;       // of the store's address
    uint32_t chip_low_bits;  // what reaches the chip
};

constexpr StorePattern kStorePatterns[] = {
    {4, 0, 0},
    {2, 1, 1},
    {2, 2, 2},
    {1, 2, 3},
};

constexpr unsigned kDataLane = 2;

// kStorePatterns by width and low address bits, for the store of every
// flash byte: what reaches the chip's two low address bits, or -1 for a
// store the board does not pass.
constexpr auto kStoreShapes = [] {
    std::array<std::array<int8_t, 4>, 5> shapes{};
    for (auto& row : shapes) {
        row.fill(-1);
    }
    for (const StorePattern& pattern : kStorePatterns) {
        shapes[pattern.width][pattern.low_bits] = static_cast<int8_t>(pattern.chip_low_bits);
    }
    return shapes;
}();

// The bits of each register that decide what the BIOS area shows.
constexpr auto kRoutingBits = [] {
    std::array<uint8_t, 256> bits{};
    for (const WindowRegister& reg : kAttributes) {
        bits[reg.index] |= reg.mask;
    }
    return bits;
}();

}  // namespace

MorvaBoard::MorvaBoard(const BoardInfo& info, const Faults& faults)
    : info_(info), jumper_off_(faults.jumper_off) {}

void MorvaBoard::attach(Machine& machine) {
    machine_ = &machine;
    regs_[kIdentity] = kIdentityPowerOn;
    set_power_on(kAttributes, [this](uint8_t index, uint8_t value) { regs_[index] = value; });
    machine.ports().claim(kIndexPort, this);
    machine.ports().claim(kDataPort, this);
    machine.ports().claim(kPagePort, this);
    route();
}

void MorvaBoard::set_reg(uint8_t index, uint8_t value) {
    const uint8_t changed = regs_[index] ^ value;
    regs_[index] = value;
    // The ROM write gate, opened and closed around every flash store, is not
    // one of the bits that decide what the BIOS area shows.
    if ((changed & kRoutingBits[index]) != 0) {
        route();
    }
}

void MorvaBoard::set_page_latch(uint8_t value) {
    page_latch_ = value;
    route();
}

void MorvaBoard::route() {
    const bool shows_flash =
        at_flash_values(kAttributes, [this](uint8_t index) { return regs_[index]; });
    machine_->route_window(kBiosBase, kBiosSize, shows_flash, page() * kPageSize);
}

void MorvaBoard::window_store(uint32_t offset, unsigned width, uint32_t value) {
    // Programming needs the jumper on and the gate open.
    if (jumper_off_ || !write_gate_open()) {
        return;
    }
    const uint32_t low_bits = offset & 3;
    const int8_t chip_low_bits = kStoreShapes[width][low_bits];
    if (chip_low_bits < 0) {
        return;
    }
    const auto data = static_cast<uint8_t>(value >> (8 * (kDataLane - low_bits)));
    machine_->flash_write(
        page() * kPageSize + (offset & ~3u) + static_cast<uint32_t>(chip_low_bits), data);
}

// The page latch holds only the page bit.
void MorvaBoard::save_state(std::vector<StateValue>& out) const {
    save_register_file(out, "chipset", regs_);
}

uint32_t MorvaBoard::port_read(uint16_t port, unsigned) {
    switch (port) {
        case kIndexPort:
            return index_;
        case kDataPort:
            return regs_[index_];
        default:
            return page_latch_;
    }
}

void MorvaBoard::port_write(uint16_t port, unsigned, uint32_t value) {
    const auto byte = static_cast<uint8_t>(value);
    switch (port) {
        case kIndexPort:
            index_ = byte;
            break;
        case kDataPort:
            set_reg(index_, byte);
            break;
        default:
            set_page_latch(byte);
            break;
    }
}

}  // namespace sim
