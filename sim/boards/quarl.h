// The Quarl board: VLSI 591 system controller and 593 bridge (594/596 on the
// later revision), a 512 KB flash paged into the BIOS area by two port latches.
#pragma once

#include <cstdint>

#include "sim/board.h"
#include "sim/boards/parts.h"
#include "sim/faults.h"
#include "sim/port_bus.h"

namespace sim {

struct QuarlVariant {
    uint16_t device_591;
    uint16_t device_593;
    uint16_t page_port_high;  // bit 0 = inverse of page bit 1
    uint16_t page_port_low;   // bit 0 = inverse of page bit 0
};

inline constexpr QuarlVariant kQuarl{0x0005, 0x0006, 0x928, 0x92A};
inline constexpr QuarlVariant kQuarlOldPage{0x0005, 0x0006, 0x920, 0x922};
inline constexpr QuarlVariant kQuarl594{0x0007, 0x0009, 0x928, 0x92A};

class QuarlBoard final : public Board, public PortDevice {
public:
    static constexpr uint16_t kVendorVlsi = 0x1004;
    static constexpr uint16_t kPfa591 = 0x0000;
    static constexpr uint16_t kPfa593 = 0x0010;
    static constexpr uint8_t kMiscSet = 0x7C;  // 591: bit 7 SMM memory, bit 6 SMI lock
    static constexpr uint8_t kSecTl = 0x6D;    // 593: bit 7 SMI generation
    static constexpr uint32_t kPageSize = 0x20000;

    QuarlBoard(const BoardInfo& info, const Faults& faults, const QuarlVariant& variant);

    const BoardInfo& info() const override { return info_; }
    void attach(Machine& machine) override;
    void window_store(uint32_t offset, unsigned width, uint32_t value) override;
    bool passes_byte_stores() const override { return true; }
    uint32_t port_read(uint16_t port, unsigned width) override;
    void port_write(uint16_t port, unsigned width, uint32_t value) override;
    uint8_t lasting_bits(uint16_t pfa, uint8_t index) const override;

    PciFunction& vlsi591() const { return *vlsi591_; }
    PciFunction& vlsi593() const { return *vlsi593_; }
    const QuarlVariant& variant() const { return variant_; }
    void set_page_latches(uint8_t high, uint8_t low);
    unsigned page() const;
    // Decides the window and the SMI source again, after a test changed a
    // register directly.
    void route();

private:
    void after_591_write(uint8_t index, uint8_t old_value);

    const BoardInfo& info_;
    const QuarlVariant variant_;
    const bool smi_locked_;
    Machine* machine_ = nullptr;
    ChipsetFunction* vlsi591_ = nullptr;
    ChipsetFunction* vlsi593_ = nullptr;
    uint8_t latch_high_ = 0;
    uint8_t latch_low_ = 0;
};

}  // namespace sim
