// The Morva board: a chipset register file behind index port 0xEC and data
// port 0xED, a 256 KB flash paged by one bit, and a ROM write path that only
// the board's own store patterns get through.
#pragma once

#include <array>
#include <cstdint>

#include "sim/board.h"
#include "sim/boards/parts.h"
#include "sim/faults.h"
#include "sim/port_bus.h"

namespace sim {

class MorvaBoard final : public Board, public PortDevice {
public:
    static constexpr uint16_t kIndexPort = 0xEC;
    static constexpr uint16_t kDataPort = 0xED;
    static constexpr uint16_t kPagePort = 0x922;  // bit 0 = inverse of page bit 0
    static constexpr uint8_t kIdentity = 0x00;
    static constexpr uint8_t kRomSet = 0x0C;  // bit 2 opens the ROM write gate
    static constexpr uint8_t kRomWriteGate = 0x04;
    static constexpr uint32_t kPageSize = 0x20000;

    MorvaBoard(const BoardInfo& info, const Faults& faults);

    const BoardInfo& info() const override { return info_; }
    void attach(Machine& machine) override;
    void window_store(uint32_t offset, unsigned width, uint32_t value) override;
    bool decodes_store_shape() const override { return true; }
    uint32_t port_read(uint16_t port, unsigned width) override;
    void port_write(uint16_t port, unsigned width, uint32_t value) override;
    void save_state(std::vector<StateValue>& out) const override;

    uint8_t reg(uint8_t index) const { return regs_[index]; }
    // Sets a register as the chipset would hold it, and decides the window again.
    void set_reg(uint8_t index, uint8_t value);
    uint8_t index() const { return index_; }
    uint8_t page_latch() const { return page_latch_; }
    void set_page_latch(uint8_t value);
    unsigned page() const { return ~page_latch_ & 1u; }
    bool write_gate_open() const { return (regs_[kRomSet] & kRomWriteGate) != 0; }

private:
    void route();

    const BoardInfo& info_;
    const bool jumper_off_;
    Machine* machine_ = nullptr;
    std::array<uint8_t, 256> regs_{};
    uint8_t index_ = 0;
    uint8_t page_latch_ = 0;
};

}  // namespace sim
