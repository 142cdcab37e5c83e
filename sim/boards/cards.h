// The two ISA flash cards, each in a plain PC that no chipset probe
// recognises, with a 32 KB window at its jumpered segment.  The KVTR card
// pages a 128 KB flash through port 0x120 and has a write switch at 0x122;
// the PROM card shows the bottom of its chip and always takes writes.
#pragma once

#include <cstdint>

#include "sim/board.h"
#include "sim/port_bus.h"

namespace sim {

inline constexpr uint32_t kCardWindowSize = 0x8000;

class KvtrCard final : public Board, public PortDevice {
public:
    static constexpr uint16_t kPagePort = 0x120;    // page bits in bits 2-1, write-only
    static constexpr uint16_t kSwitchPort = 0x122;  // writes need bit 2 set and bit 4 clear
    static constexpr uint8_t kSwitchPowerOn = 0x13;

    KvtrCard(const BoardInfo& info, uint16_t window_segment);

    const BoardInfo& info() const override { return info_; }
    void attach(Machine& machine) override;
    void window_store(uint32_t offset, unsigned width, uint32_t value) override;
    uint32_t port_read(uint16_t port, unsigned width) override;
    void port_write(uint16_t port, unsigned width, uint32_t value) override;
    void save_state(std::vector<StateValue>& out) const override;

    uint32_t window_base() const { return window_base_; }
    unsigned page() const { return page_; }
    uint8_t page_latch() const { return page_latch_; }
    void set_page(unsigned page);
    uint8_t write_switch() const { return switch_; }
    void set_write_switch(uint8_t value) { switch_ = value; }
    bool writes_enabled() const;

private:
    void route();

    const BoardInfo& info_;
    const uint32_t window_base_;
    Machine* machine_ = nullptr;
    unsigned page_ = 0;
    uint8_t page_latch_ = 0;  // bits 2-1 the page; bit 0 another function of the card
    uint8_t switch_ = kSwitchPowerOn;
};

class PromCard final : public Board {
public:
    PromCard(const BoardInfo& info, uint16_t window_segment);

    const BoardInfo& info() const override { return info_; }
    void attach(Machine& machine) override;
    void window_store(uint32_t offset, unsigned width, uint32_t value) override;

    uint32_t window_base() const { return window_base_; }

private:
    const BoardInfo& info_;
    const uint32_t window_base_;
    Machine* machine_ = nullptr;
};

}  // namespace sim
