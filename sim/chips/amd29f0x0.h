// The AMD Am29F010 and Am29F040: JEDEC unlock cycles decoded on A14-A0,
// autoselect with sector-protect status, and embedded program and erase
// operations timed on the virtual clock and reported by DQ7/DQ6/DQ5/DQ3 as
// the datasheets give them: DQ7 only at the byte programmed or inside a
// sector being erased; at the end of an operation DQ7 turns one read before
// the other bits; a byte that takes until the time limit shows DQ5 in the
// same read as its last status DQ7; and a sector erase waits 50 us (DQ3 0)
// for further sectors, aborted by any other command.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "sim/chip.h"

namespace sim {

class Amd29F0x0 final : public FlashChip {
public:
    // `id` is what autoselect answers: maker in the high byte, device low.
    Amd29F0x0(const ChipInfo& info, FlashImage& image, const Clock& clock, const ChipFaults& faults,
              uint16_t id);

    const ChipInfo& info() const override { return info_; }
    // Erase polling reads status millions of times: while nothing but DQ6
    // can change, a read is answered here.
    uint8_t read(uint32_t address) override {
        if (mode_ == Mode::kReadArray) {
            return data_[address];
        }
        if (mode_ == Mode::kBusy && address == steady_address_ &&
            clock_.now_ns() < steady_until_ns_) {
            toggle_ ^= kDq6;
            return toggle_ | steady_bits_;
        }
        return read_status(address);
    }
    // A command's cycles mostly come in read-array mode.
    void write(uint32_t address, uint8_t value) override {
        steady_until_ns_ = 0;
        if (mode_ == Mode::kReadArray) [[likely]] {
            command(address, value);
        } else {
            write_in_mode(address, value);
        }
    }
    // A program cut short leaves the byte with some of its new zero bits; an
    // erase, its sector's bits each old or erased (the sectors of a longer
    // erase go one after another).
    PowerLoss power_off(uint64_t at_ns) override;

    // Until when a status read at `address` shows the toggling DQ6 and the
    // steady bits and nothing else (0: the next read may show more); and
    // `reads` such reads taken at once, what the last of them shows.
    uint64_t steady_until_ns(uint32_t address) const {
        return mode_ == Mode::kBusy && address == steady_address_ ? steady_until_ns_ : 0;
    }
    uint8_t steady_bits() const { return steady_bits_; }
    const uint8_t* array_view() const override {
        return mode_ == Mode::kReadArray ? data_ : nullptr;
    }
    uint8_t read_steady(uint64_t reads) {
        toggle_ ^= (reads & 1) != 0 ? kDq6 : 0;
        return toggle_ | steady_bits_;
    }

private:
    static constexpr uint8_t kDq7 = 0x80;
    static constexpr uint8_t kDq6 = 0x40;
    static constexpr uint8_t kDq5 = 0x20;
    static constexpr uint8_t kDq3 = 0x08;

    enum class Mode : uint8_t { kReadArray, kAutoselect, kBusy, kSettling };
    // Where a command sequence stands, one bus cycle at a time.
    enum class Cycle : uint8_t {
        kIdle,
        kUnlocked,
        kCommand,
        kProgramData,
        kEraseSetup,
        kEraseUnlocked,
        kEraseCommand,
    };

    // An embedded program or erase.  One that cannot succeed never ends: it
    // raises DQ5 at its time limit and waits for a reset.  A stuck one never
    // raises DQ5, and only a reset ends it.
    struct Operation {
        uint64_t done_ns = 0;
        uint64_t limit_ns = 0;
        bool fails = false;
        bool stuck = false;
        bool erase = false;
        bool whole_chip = false;
        bool late = false;  // done just at its limit: DQ5 shows once
        bool late_shown = false;
        uint8_t data = 0;        // the byte being programmed, for DQ7
        uint8_t old = 0;         // what it held before
        uint32_t address = 0;    // where it is programmed
        uint64_t start_ns = 0;   // erase: when the sectors' erase began
        uint32_t sectors = 0;    // erase: bit n for sector n
        uint64_t window_ns = 0;  // erase: end of the time-out for more sectors; 0 once started
    };

    [[gnu::noinline]] uint8_t read_status(uint32_t address);  // so that read() needs no frame
    // In line in read_status, as each status read of a poll takes them.
    [[gnu::always_inline]] uint8_t status(uint32_t address, uint64_t now_ns);
    uint8_t running_bits(uint32_t address) const;
    uint64_t steady_until() const;
    uint32_t sector_of(uint32_t address) const { return address >> sector_shift_; }
    uint8_t read_autoselect(uint32_t address) const;
    [[gnu::always_inline]] bool still_busy(uint64_t now_ns);
    void start_erase(uint64_t now_ns);
    void write_in_mode(uint32_t address, uint8_t value);
    void command(uint32_t address, uint8_t value);
    // Out of line, so that the unlock cycles before it keep no frame.
    [[gnu::noinline]] void program(uint32_t address, uint8_t value);
    void erase(uint32_t sectors, uint64_t window_ns);
    bool erase_sector(uint32_t sector);
    bool erase_sticks(uint32_t sectors) const;
    void begin(const Operation& operation);
    PowerLoss cut_program(uint64_t at_ns);
    PowerLoss cut_erase(uint64_t at_ns);
    void mix_sector(uint32_t sector, uint64_t at_ns);

    const ChipInfo& info_;
    uint8_t* data_;
    const Clock& clock_;
    uint8_t maker_;
    uint8_t device_;
    uint64_t program_ns_;
    uint32_t sector_shift_;        // sector sizes are powers of two
    std::vector<bool> protected_;  // by sector
    std::vector<uint32_t> erase_fail_;
    std::vector<uint32_t> program_fail_;
    std::vector<uint32_t> stuck_;
    std::vector<uint32_t> erase_stuck_;
    std::vector<uint8_t> before_erase_;  // the sectors of the last erase as it found them
    uint32_t last_target_ = 0;           // what the last program or erase command named

    Mode mode_ = Mode::kReadArray;
    Cycle cycle_ = Cycle::kIdle;
    Operation operation_;
    uint8_t toggle_ = 0;  // DQ6, flipped by every status read
    // Until steady_until_ns_ a status read at steady_address_ shows the
    // toggling DQ6 and steady_bits_; 0 after a write, until the next read
    // works them out.
    uint64_t steady_until_ns_ = 0;
    uint32_t steady_address_ = 0;
    uint8_t steady_bits_ = 0;
};

}  // namespace sim
