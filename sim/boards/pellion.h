// The Pellion board: Intel 430FX (Triton) whose PAM registers route the BIOS
// area, and the 82371 ISA bridge whose register 0x4E switches flash writes;
// a 128 KB flash, unpaged.
#pragma once

#include <cstdint>

#include "sim/board.h"
#include "sim/boards/parts.h"

namespace sim {

class PellionBoard final : public Board {
public:
    static constexpr uint16_t kVendorIntel = 0x8086;
    static constexpr uint16_t kDeviceTriton = 0x122D;
    static constexpr uint16_t kDevice82371 = 0x122E;
    static constexpr uint16_t kPfaTriton = 0x0000;
    static constexpr uint16_t kPfa82371 = 0x0038;
    static constexpr uint8_t kBiosControl = 0x4E;  // 82371: bit 2 lets writes reach the flash
    static constexpr uint8_t kFlashWriteEnable = 0x04;

    explicit PellionBoard(const BoardInfo& info);

    const BoardInfo& info() const override { return info_; }
    void attach(Machine& machine) override;
    void window_store(uint32_t offset, unsigned width, uint32_t value) override;

    PciFunction& triton() const { return *triton_; }
    PciFunction& i82371() const { return *i82371_; }
    bool writes_enabled() const { return (i82371_->reg(kBiosControl) & kFlashWriteEnable) != 0; }
    // Decides the window again, after a test changed a register directly.
    void route();

private:
    const BoardInfo& info_;
    Machine* machine_ = nullptr;
    PciFunction* triton_ = nullptr;
    PciFunction* i82371_ = nullptr;
};

}  // namespace sim
