// The Tavrek board: Intel 82375 PCEB with its EISA system component (ESC,
// register file behind ports 0x22/0x23) and the BCU, whose attribute
// registers route the BIOS area; a 512 KB flash paged through a port at the
// ESC's general-purpose chip-select base.
#pragma once

#include <array>
#include <cstdint>

#include "sim/board.h"
#include "sim/boards/parts.h"
#include "sim/port_bus.h"

namespace sim {

class TavrekBoard final : public Board, public PortDevice {
public:
    static constexpr uint16_t kVendorBcu = 0x102A;
    static constexpr uint16_t kDeviceBcu = 0x0000;
    static constexpr uint16_t kVendorIntel = 0x8086;
    static constexpr uint16_t kDevicePceb = 0x0482;
    static constexpr uint16_t kPfaBcu = 0x0000;
    static constexpr uint16_t kPfaPceb = 0x0078;
    static constexpr uint16_t kEscIndexPort = 0x22;
    static constexpr uint16_t kEscDataPort = 0x23;
    static constexpr uint16_t kBcuDataPort = 0x24;
    static constexpr uint16_t kBcuIndexPort = 0x28;
    static constexpr uint8_t kEscId = 0x02;  // 0x0F opens configuration access, 0x00 closes it
    static constexpr uint8_t kEscGpcsLow = 0x68;
    static constexpr uint8_t kEscGpcsHigh = 0x69;
    static constexpr uint32_t kBcuHiAxs = 0xFFCD0018;
    static constexpr uint32_t kBcuHiAtr = 0xFFC00018;
    static constexpr uint32_t kPageSize = 0x20000;

    explicit TavrekBoard(const BoardInfo& info);

    const BoardInfo& info() const override { return info_; }
    void attach(Machine& machine) override;
    void window_store(uint32_t offset, unsigned width, uint32_t value) override;
    bool passes_byte_stores() const override { return true; }
    uint32_t port_read(uint16_t port, unsigned width) override;
    void port_write(uint16_t port, unsigned width, uint32_t value) override;
    void save_state(std::vector<StateValue>& out) const override;

    PciFunction& bcu() const { return *bcu_; }
    PciFunction& pceb() const { return *pceb_; }
    uint8_t esc_reg(uint8_t index) const { return esc_[index]; }
    // Sets an ESC register as the chipset would hold it; the page port follows the GPCS base.
    void set_esc_reg(uint8_t index, uint8_t value);
    bool esc_open() const { return esc_open_; }
    uint16_t gpcs() const;
    uint16_t page_port() const { return static_cast<uint16_t>(gpcs() + 2); }
    uint8_t page_latch() const { return page_latch_; }
    void set_page_latch(uint8_t value);
    unsigned page() const { return page_latch_ >> 4 & 3u; }
    uint32_t bcu_reg(uint32_t index) const;
    // Sets a BCU register as the chipset would hold it, and decides the window again.
    void set_bcu_reg(uint32_t index, uint32_t value);

private:
    void esc_write(uint8_t value);
    void route();

    const BoardInfo& info_;
    Machine* machine_ = nullptr;
    PciFunction* bcu_ = nullptr;
    PciFunction* pceb_ = nullptr;
    std::array<uint8_t, 256> esc_{};
    uint8_t esc_index_ = 0;
    bool esc_open_ = false;
    uint8_t page_latch_ = 0xFF;  // power-on: page 3
    uint32_t bcu_index_ = 0;
    uint32_t bcu_hi_axs_ = 0;
    uint32_t bcu_hi_atr_ = 0;
};

}  // namespace sim
