// The Intel 28F020 and AMD's 28F010/28F020: a command register, with erase
// and program pulses that the writer times.  A pulse runs until the next
// command (the verify command, in the makers' flow), and while it runs a read
// shows the command latch, not the array.  Each byte needs its own number of
// program pulses (99 in 100 one, a few up to the limit of 25) and its own number
// of erase pulses (the chip's typical erase time over 10 ms pulses, spread
// over the chip), drawn from the chip's contents and the offset so that runs
// repeat.  Erasing cells that were not programmed to 0x00 first, or erasing
// longer than the makers' limit (3000 pulses' worth), over-erases them for good.
//
// An erase pulse acts on every cell at once, so the chip counts the pulses it
// has had and each cell remembers the count when it last took a value: what a
// cell has had is the difference.  Cells due to read 0xFF wait in a ring
// indexed by the count that erases them, so a pulse touches only the cells it
// finishes and the cells programmed since the previous one.
#pragma once

#include <cstdint>
#include <span>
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
    // A pulse cut short leaves the cells it was about to move partly
    // programmed or partly erased; an over-erase stays.
    PowerLoss power_off(uint64_t at_ns) override;
    const uint8_t* array_view() const override {
        return mode_ == Mode::kReadArray ? data_ : nullptr;
    }

    // What the chip's contents drew: the erase pulses its slowest byte needs,
    // and the program pulses a byte needs to take `value`.
    uint16_t erase_pulses_needed() const { return erase_pulses_; }
    uint8_t program_pulses_needed(uint32_t address, uint8_t value) const;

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

    // One byte's cells as pulses move them.
    struct Cell {
        // The low 32 bits of the chip's erase pulse count when it last took a
        // value.  A pulse counts at most once in 9.5 ms, so no run gives a cell
        // 2^32 of them, and the low bits tell how many it has had.
        uint32_t took_value_at = 0;
        uint16_t erase_needed;
        uint8_t programmed = 0;  // program pulses towards the value being programmed
        uint8_t flags = 0;
    };

    uint32_t pulses_since(const Cell& cell) const {
        return static_cast<uint32_t>(erase_pulses_given_) - cell.took_value_at;
    }
    size_t ring_slot(uint64_t count) const { return count & (erasing_at_.size() - 1); }

    uint8_t read_mode(uint32_t address) const;
    void command(uint32_t address, uint8_t value);
    void end_erase_pulse(uint64_t now_ns);
    void end_program_pulse(uint64_t now_ns);
    // Erase pulses the cell at `offset` has had since it last took a value,
    // up to one past the limit.
    uint16_t erase_pulses_had(uint32_t offset) const;
    bool over_erased(uint32_t offset) const;
    void mark_unprepared(uint32_t offset);
    // The cells at `offsets` that can be erased wait for the count that erases them.
    void await_erase(std::span<const uint32_t> offsets);
    PowerLoss cut_erase_pulse(uint64_t at_ns);
    PowerLoss cut_program_pulse(uint64_t at_ns);

    const ChipInfo& info_;
    uint8_t* data_;
    const Clock& clock_;
    uint8_t maker_;
    uint8_t device_;
    uint64_t seed_;  // drawn from the contents at power-on
    uint16_t erase_pulses_;
    std::vector<Cell> cells_;
    uint64_t erase_pulses_given_ = 0;
    // Cells that took a value since the last erase pulse, whose first pulse
    // over-erases them unless they hold 0x00; at power-on, every cell.
    std::vector<uint32_t> took_value_;
    bool powered_on_ = true;
    // Cells by the pulse count that erases them, modulo its size, a power of two
    // above any cell's need: all that wait lie within one turn ahead.
    std::vector<std::vector<uint32_t>> erasing_at_;

    Mode mode_ = Mode::kReadArray;
    uint64_t pulse_start_ns_ = 0;
    uint32_t latched_ = 0;  // address of a program or an erase verify
    uint8_t program_data_ = 0;
    uint8_t last_write_ = 0;  // what the command latch shows during a pulse
};

}  // namespace sim
