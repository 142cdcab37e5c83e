// The Intel 28F020 and AMD's 28F010/28F020: a command register, with erase
// and program pulses that the writer times and the next write ends.  The
// cells need several erase pulses, and an erase of cells that were not
// programmed to 0x00 first over-erases them for good.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/chip.h"

namespace sim {

class Intel28F0x0 final : public FlashChip {
public:
    // `id` is what read-identifier answers: maker in the high byte, device low.
    Intel28F0x0(const ChipInfo& info, FlashImage& image, const Clock& clock,
                const ChipFaults& faults, uint16_t id);

    const ChipInfo& info() const override { return info_; }
    uint8_t read(uint32_t address) override {
        return mode_ == Mode::kReadArray ? data_[address] : read_mode(address);
    }
    void write(uint32_t address, uint8_t value) override;

private:
    enum class Mode : uint8_t {
        kReadArray,
        kReadId,
        kEraseSetup,
        kErasing,
        kEraseVerify,
        kProgramSetup,
        kProgramming,
        kProgramVerify,
    };

    // One byte's cells as erase pulses move them.
    struct Cell {
        uint8_t pulses_needed;
        uint8_t pulses = 0;  // complete erase pulses since it last took a value
        uint8_t flags = 0;
    };

    uint8_t read_mode(uint32_t address) const;
    void command(uint32_t address, uint8_t value);
    void end_erase_pulse(uint64_t now_ns);
    void end_program_pulse(uint64_t now_ns);

    const ChipInfo& info_;
    uint8_t* data_;
    const Clock& clock_;
    uint8_t maker_;
    uint8_t device_;
    std::vector<Cell> cells_;
    uint32_t unerased_;  // cells a further erase pulse still moves

    Mode mode_ = Mode::kReadArray;
    uint64_t pulse_start_ns_ = 0;
    uint32_t latched_ = 0;  // address of a program or an erase verify
    uint8_t program_data_ = 0;
};

}  // namespace sim
