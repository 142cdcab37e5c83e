// The AMD Am29F010 and Am29F040: JEDEC unlock cycles decoded on A14-A0,
// autoselect with sector-protect status, and embedded program and erase
// operations timed on the virtual clock and reported by DQ7/DQ6/DQ5/DQ3.
#pragma once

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
    uint8_t read(uint32_t address) override {
        return mode_ == Mode::kReadArray ? data_[address] : read_status(address);
    }
    void write(uint32_t address, uint8_t value) override;

private:
    enum class Mode : uint8_t { kReadArray, kAutoselect, kBusy };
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
        uint8_t data = 0;  // the byte being programmed, for DQ7
    };

    uint8_t read_status(uint32_t address);
    uint8_t read_autoselect(uint32_t address) const;
    bool still_busy(uint64_t now_ns);
    void command(uint32_t address, uint8_t value);
    void program(uint32_t address, uint8_t value);
    void erase(uint32_t first_sector, uint32_t sector_count);
    bool erase_sector(uint32_t sector);
    bool erase_sticks(uint32_t first_sector, uint32_t sector_count) const;
    void begin(const Operation& operation);

    const ChipInfo& info_;
    uint8_t* data_;
    const Clock& clock_;
    uint8_t maker_;
    uint8_t device_;
    uint64_t program_ns_;
    std::vector<bool> protected_;  // by sector
    std::vector<uint32_t> erase_fail_;
    std::vector<uint32_t> program_fail_;
    std::vector<uint32_t> stuck_;
    std::vector<uint32_t> erase_stuck_;

    Mode mode_ = Mode::kReadArray;
    Cycle cycle_ = Cycle::kIdle;
    Operation operation_;
    uint8_t toggle_ = 0;  // DQ6, flipped by every status read
};

}  // namespace sim
