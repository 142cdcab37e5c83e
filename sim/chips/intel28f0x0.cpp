#include "sim/chips/intel28f0x0.h"

namespace sim {
namespace {

constexpr uint8_t kRead = 0x00;
constexpr uint8_t kReadId = 0x90;
constexpr uint8_t kEraseSetup = 0x20;
constexpr uint8_t kEraseVerify = 0xA0;
constexpr uint8_t kProgramSetup = 0x40;
constexpr uint8_t kProgramVerify = 0xC0;

// Pulses shorter than these leave the cells as they were.
constexpr uint64_t kProgramPulseNs = 10 * 1000;
constexpr uint64_t kErasePulseNs = 9500 * 1000;

// Cell::flags
constexpr uint8_t kEraseFail = 0x01;
constexpr uint8_t kProgramFail = 0x02;
constexpr uint8_t kOverErased = 0x04;

// 2 to 6 pulses, scattered over the chip but the same on every run.
uint8_t pulses_needed(uint32_t offset) {
    return static_cast<uint8_t>(2 + (offset * 2654435761u >> 16) % 5);
}

}  // namespace

Intel28F0x0::Intel28F0x0(const ChipInfo& info, FlashImage& image, const Clock& clock,
                         const ChipFaults& faults, uint16_t id)
    : info_(info),
      data_(image.data()),
      clock_(clock),
      maker_(static_cast<uint8_t>(id >> 8)),
      device_(static_cast<uint8_t>(id)),
      unerased_(info.size) {
    cells_.reserve(info.size);
    for (uint32_t offset = 0; offset < info.size; ++offset) {
        cells_.push_back({.pulses_needed = pulses_needed(offset)});
    }
    for (const uint32_t offset : faults.erase_fail) {
        unerased_ -= (cells_[offset].flags & kEraseFail) == 0 ? 1 : 0;
        cells_[offset].flags |= kEraseFail;
    }
    for (const uint32_t offset : faults.program_fail) {
        cells_[offset].flags |= kProgramFail;
    }
}

uint8_t Intel28F0x0::read_mode(uint32_t address) const {
    switch (mode_) {
        case Mode::kReadId:
            return (address & 1) == 0 ? maker_ : device_;
        case Mode::kEraseVerify:
        case Mode::kProgramVerify:
            return data_[latched_];
        default:  // set-ups and running pulses leave the array showing
            return data_[address];
    }
}

void Intel28F0x0::write(uint32_t address, uint8_t value) {
    const uint64_t now = clock_.now_ns();
    switch (mode_) {
        case Mode::kEraseSetup:
            // Only a second 0x20 starts the pulse; anything else drops the set-up.
            if (value == kEraseSetup) {
                mode_ = Mode::kErasing;
                pulse_start_ns_ = now;
            } else {
                mode_ = Mode::kReadArray;
            }
            return;
        case Mode::kProgramSetup:
            mode_ = Mode::kProgramming;
            pulse_start_ns_ = now;
            latched_ = address;
            program_data_ = value;
            return;
        case Mode::kErasing:
            end_erase_pulse(now);
            break;
        case Mode::kProgramming:
            end_program_pulse(now);
            break;
        default:
            break;
    }
    command(address, value);
}

void Intel28F0x0::command(uint32_t address, uint8_t value) {
    switch (value) {
        case kRead:
            mode_ = Mode::kReadArray;
            break;
        case kReadId:
            mode_ = Mode::kReadId;
            break;
        case kEraseSetup:
            mode_ = Mode::kEraseSetup;
            break;
        case kEraseVerify:
            mode_ = Mode::kEraseVerify;
            latched_ = address;
            break;
        case kProgramSetup:
            mode_ = Mode::kProgramSetup;
            break;
        case kProgramVerify:
            mode_ = Mode::kProgramVerify;
            break;
        default:  // 0xFF (reset) and undefined commands
            mode_ = Mode::kReadArray;
            break;
    }
}

void Intel28F0x0::end_erase_pulse(uint64_t now_ns) {
    if (now_ns - pulse_start_ns_ < kErasePulseNs || unerased_ == 0) {
        return;
    }
    for (uint32_t offset = 0; offset < info_.size; ++offset) {
        Cell& cell = cells_[offset];
        if (cell.pulses == cell.pulses_needed || (cell.flags & kEraseFail) != 0) {
            continue;
        }
        // Cells not brought to 0x00 before their erase are driven too far.
        if (cell.pulses == 0 && data_[offset] != 0x00) {
            cell.flags |= kOverErased;
        }
        if (++cell.pulses == cell.pulses_needed) {
            data_[offset] = 0xFF;
            --unerased_;
        }
    }
}

void Intel28F0x0::end_program_pulse(uint64_t now_ns) {
    Cell& cell = cells_[latched_];
    if (now_ns - pulse_start_ns_ < kProgramPulseNs ||
        (cell.flags & (kProgramFail | kOverErased)) != 0) {
        return;
    }
    const uint8_t taken = data_[latched_] & program_data_;
    if (taken == data_[latched_]) {
        return;
    }
    data_[latched_] = taken;
    // A byte that took a value needs a whole erase again.
    if (cell.pulses == cell.pulses_needed && (cell.flags & kEraseFail) == 0) {
        ++unerased_;
    }
    cell.pulses = 0;
}

}  // namespace sim
