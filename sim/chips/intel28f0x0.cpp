#include "sim/chips/intel28f0x0.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <string>
#include <string_view>

namespace sim {
namespace {

constexpr uint8_t kRead = 0x00;
constexpr uint8_t kReadId = 0x90;
constexpr uint8_t kEraseSetup = 0x20;
constexpr uint8_t kEraseVerify = 0xA0;
constexpr uint8_t kProgramSetup = 0x40;
constexpr uint8_t kProgramVerify = 0xC0;

// Pulses shorter than these leave the cells as they were; an erase pulse
// counts once for every 10 ms it lasts.
constexpr uint64_t kProgramPulseNs = 10 * 1000;
constexpr uint64_t kErasePulseMinNs = 9500 * 1000;
constexpr uint64_t kErasePulseNs = 10 * 1000 * 1000;
constexpr uint16_t kEraseLimit = 3000;  // pulses: the makers' longest chip erase

// Cell::flags
constexpr uint8_t kEraseFail = 0x01;
constexpr uint8_t kProgramFail = 0x02;
constexpr uint8_t kOverErased = 0x04;

// Typical chip erase from the datasheets: 1 s for a 1-Mbit part, 2 s for 2 Mbit.
struct EraseTime {
    std::string_view chip;
    uint16_t typical_pulses;
};

constexpr std::array kEraseTimes = {
    EraseTime{"i28f020", 200},
    EraseTime{"am28f010", 100},
    EraseTime{"am28f020", 200},
};

uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    return x ^ x >> 33;
}

uint64_t contents_seed(const uint8_t* data, uint32_t size) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

Intel28F0x0::Intel28F0x0(const ChipInfo& info, FlashImage& image, const Clock& clock,
                         const ChipFaults& faults, uint16_t id)
    : info_(info),
      data_(image.data()),
      clock_(clock),
      maker_(static_cast<uint8_t>(id >> 8)),
      device_(static_cast<uint8_t>(id)),
      seed_(contents_seed(image.data(), info.size)) {
    const auto typical = std::ranges::find(kEraseTimes, info.name, &EraseTime::chip);
    const uint16_t pulses = typical == kEraseTimes.end() ? 200 : typical->typical_pulses;
    // This chip: within 10% of the typical; its bytes between half and all of it.
    erase_pulses_ = static_cast<uint16_t>(pulses * (90 + mix(seed_) % 21) / 100);
    cells_.reserve(info.size);
    for (uint32_t offset = 0; offset < info.size; ++offset) {
        const uint64_t draw = mix(seed_ ^ (uint64_t{offset} << 20 | 0xE5));
        cells_.push_back({.erase_needed = static_cast<uint16_t>(
                              std::max<uint64_t>(1, erase_pulses_ * (50 + draw % 51) / 100))});
    }
    cells_[mix(seed_ ^ 0xF00D) % info.size].erase_needed = erase_pulses_;
    for (const uint32_t offset : faults.erase_fail) {
        cells_[offset].flags |= kEraseFail;
    }
    for (const uint32_t offset : faults.program_fail) {
        cells_[offset].flags |= kProgramFail;
    }
    erasing_at_.resize(std::bit_ceil(erase_pulses_ + 1u));
    took_value_.resize(info.size);
    std::iota(took_value_.begin(), took_value_.end(), 0);
    await_erase(took_value_);
    took_value_.clear();
}

// 99 bytes in 100 take their value with one pulse, most others with two to
// four; three in 1000 need from five up to the limit of 25.
uint8_t Intel28F0x0::program_pulses_needed(uint32_t address, uint8_t value) const {
    const uint64_t draw = mix(seed_ ^ (uint64_t{address} << 8 | value));
    const uint64_t share = draw % 1000;
    const uint64_t spread = draw >> 20;
    if (share < 990) {
        return 1;
    }
    return static_cast<uint8_t>(share < 997 ? 2 + spread % 3 : 5 + spread % 21);
}

uint8_t Intel28F0x0::read_mode(uint32_t address) const {
    switch (mode_) {
        case Mode::kReadId:
            return (address & 1) == 0 ? maker_ : device_;
        case Mode::kEraseVerify:
        case Mode::kProgramVerify:
            return data_[latched_];
        case Mode::kErasing:
        case Mode::kProgramming:
            return last_write_;
        default:  // set-ups leave the array showing
            return data_[address];
    }
}

void Intel28F0x0::write(uint32_t address, uint8_t value) {
    const uint64_t now = clock_.now_ns();
    last_write_ = value;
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
    const uint64_t length = now_ns - pulse_start_ns_;
    if (length < kErasePulseMinNs) {
        return;
    }
    const auto pulses = std::clamp<uint64_t>(length / kErasePulseNs, 1, kEraseLimit + 1);
    // Cells not brought to 0x00 before their erase are driven too far.
    if (powered_on_) {
        for (uint32_t offset = 0; offset < info_.size; ++offset) {
            mark_unprepared(offset);
        }
        powered_on_ = false;
    } else {
        for (const uint32_t offset : took_value_) {
            mark_unprepared(offset);
        }
        await_erase(took_value_);
    }
    took_value_.clear();
    const uint64_t turn = erasing_at_.size();
    const uint64_t from = erase_pulses_given_ + 1;
    erase_pulses_given_ += pulses;
    for (uint64_t count = from; count <= erase_pulses_given_ && count < from + turn; ++count) {
        std::vector<uint32_t>& due = erasing_at_[ring_slot(count)];
        for (const uint32_t offset : due) {
            // A cell that took a value since it was queued waits at a later count.
            const Cell& cell = cells_[offset];
            if (pulses_since(cell) >= cell.erase_needed) {
                data_[offset] = 0xFF;
            }
        }
        due.clear();
    }
}

uint16_t Intel28F0x0::erase_pulses_had(uint32_t offset) const {
    const Cell& cell = cells_[offset];
    if ((cell.flags & kEraseFail) != 0) {
        return 0;
    }
    return static_cast<uint16_t>(std::min<uint32_t>(pulses_since(cell), kEraseLimit + 1));
}

bool Intel28F0x0::over_erased(uint32_t offset) const {
    return (cells_[offset].flags & kOverErased) != 0 || erase_pulses_had(offset) > kEraseLimit;
}

void Intel28F0x0::mark_unprepared(uint32_t offset) {
    Cell& cell = cells_[offset];
    if ((cell.flags & kEraseFail) == 0 && pulses_since(cell) == 0 && data_[offset] != 0x00) {
        cell.flags |= kOverErased;
    }
}

// Each count's room grows once, to what joins it.
void Intel28F0x0::await_erase(std::span<const uint32_t> offsets) {
    std::vector<uint32_t> joining(erasing_at_.size());
    const auto slot = [this](const Cell& cell) {
        return ring_slot(erase_pulses_given_ + cell.erase_needed);
    };
    for (const uint32_t offset : offsets) {
        ++joining[slot(cells_[offset])];
    }
    for (size_t i = 0; i < joining.size(); ++i) {
        erasing_at_[i].reserve(erasing_at_[i].size() + joining[i]);
    }
    for (const uint32_t offset : offsets) {
        const Cell& cell = cells_[offset];
        if ((cell.flags & kEraseFail) == 0) {
            erasing_at_[slot(cell)].push_back(offset);
        }
    }
}

void Intel28F0x0::end_program_pulse(uint64_t now_ns) {
    Cell& cell = cells_[latched_];
    if (now_ns - pulse_start_ns_ < kProgramPulseNs || (cell.flags & kProgramFail) != 0 ||
        over_erased(latched_)) {
        return;
    }
    const uint8_t taken = data_[latched_] & program_data_;
    if (taken == data_[latched_] ||
        ++cell.programmed < program_pulses_needed(latched_, program_data_)) {
        return;
    }
    data_[latched_] = taken;
    cell.programmed = 0;
    // A byte that took a value needs a whole erase again: it waits for one
    // from the next pulse on.  One that took one since the last pulse (or
    // since power-on) waits already.
    if (pulses_since(cell) == 0) {
        return;
    }
    cell.took_value_at = static_cast<uint32_t>(erase_pulses_given_);
    took_value_.push_back(latched_);
}

PowerLoss Intel28F0x0::power_off(uint64_t at_ns) {
    PowerLoss loss{.doing = "idle", .address = latched_};
    switch (mode_) {
        case Mode::kErasing:
            loss = cut_erase_pulse(at_ns);
            break;
        case Mode::kProgramming:
            loss = cut_program_pulse(at_ns);
            break;
        case Mode::kReadId:
            loss.doing = "in read-identifier mode";
            break;
        case Mode::kEraseSetup:
        case Mode::kProgramSetup:
            loss.doing = "set up for a pulse that had not begun";
            break;
        case Mode::kEraseVerify:
        case Mode::kProgramVerify:
            loss.doing = "verifying, between pulses";
            break;
        case Mode::kReadArray:
            break;
    }
    mode_ = Mode::kReadArray;
    return loss;
}

// A pulse long enough to count counts; in a shorter one the cells that it
// would have erased hold each bit old or erased.
PowerLoss Intel28F0x0::cut_erase_pulse(uint64_t at_ns) {
    const uint64_t length = at_ns - pulse_start_ns_;
    if (length >= kErasePulseMinNs) {
        end_erase_pulse(at_ns);
    } else {
        const auto cut = [&](uint32_t offset) {
            const Cell& cell = cells_[offset];
            if ((cell.flags & kEraseFail) == 0 && pulses_since(cell) + 1 == cell.erase_needed) {
                data_[offset] = part_erased(data_[offset], offset, at_ns);
            }
        };
        std::ranges::for_each(erasing_at_[ring_slot(erase_pulses_given_ + 1)], cut);
        std::ranges::for_each(took_value_, cut);
    }
    return {.doing = "in an erase pulse (the whole chip), " + std::to_string(length / 1000) +
                     " us into it",
            .address = 0,
            .interrupted = true};
}

// The pulse that would have given the byte its value leaves some of its new
// zero bits.
PowerLoss Intel28F0x0::cut_program_pulse(uint64_t at_ns) {
    const uint64_t length = at_ns - pulse_start_ns_;
    const std::string doing =
        "in a program pulse, " + std::to_string(length / 1000) + " us into it";
    const Cell& cell = cells_[latched_];
    const uint8_t old = data_[latched_];
    if (length >= kProgramPulseNs) {
        end_program_pulse(at_ns);
        return {.doing = doing, .address = latched_};
    }
    if ((cell.flags & kProgramFail) != 0 || over_erased(latched_) ||
        cell.programmed + 1 < program_pulses_needed(latched_, program_data_)) {
        return {.doing = doing, .address = latched_};
    }
    data_[latched_] = part_programmed(old, old & program_data_, latched_, at_ns);
    return {.doing = doing, .address = latched_, .interrupted = data_[latched_] != old};
}

}  // namespace sim
