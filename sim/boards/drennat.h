// The Drennat board: Intel Orion, whose bridge (OPB) and memory controller
// (OMC) both route the BIOS area; a 512 KB flash paged by bits 7-6 of port
// 0x3EC.
#pragma once

#include <cstdint>

#include "sim/board.h"
#include "sim/boards/parts.h"
#include "sim/port_bus.h"

namespace sim {

class DrennatBoard final : public Board, public PortDevice {
public:
    static constexpr uint16_t kVendorIntel = 0x8086;
    static constexpr uint16_t kDeviceOpb = 0x84C4;
    static constexpr uint16_t kDeviceOmc = 0x84C5;
    static constexpr uint16_t kPfaOpb = 0x00C8;
    static constexpr uint16_t kPfaOmc = 0x00A0;
    static constexpr uint16_t kPagePort = 0x3EC;
    static constexpr uint32_t kPageSize = 0x20000;

    explicit DrennatBoard(const BoardInfo& info);

    const BoardInfo& info() const override { return info_; }
    void attach(Machine& machine) override;
    void window_store(uint32_t offset, unsigned width, uint32_t value) override;
    bool passes_byte_stores() const override { return true; }
    uint32_t port_read(uint16_t port, unsigned width) override;
    void port_write(uint16_t port, unsigned width, uint32_t value) override;
    void save_state(std::vector<StateValue>& out) const override;

    PciFunction& opb() const { return *opb_; }
    PciFunction& omc() const { return *omc_; }
    uint8_t page_latch() const { return page_latch_; }
    void set_page_latch(uint8_t value);
    unsigned page() const { return page_latch_ >> 6; }
    // Decides the window again, after a test changed a register directly.
    void route();

private:
    const BoardInfo& info_;
    Machine* machine_ = nullptr;
    PciFunction* opb_ = nullptr;
    PciFunction* omc_ = nullptr;
    uint8_t page_latch_ = 0xC5;  // power-on: page 3; bits 5-0 serve the board's other functions
};

}  // namespace sim
