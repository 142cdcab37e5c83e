#include "sim/chips/amd29f0x0.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace sim {
namespace {

constexpr uint32_t kUnlockMask = 0x7FFF;    // A14-A0
constexpr uint32_t kAutoselectMask = 0xFF;  // A7-A0
constexpr uint8_t kReset = 0xF0;

constexpr uint64_t kUs = 1000;
constexpr uint64_t kSecond = 1000 * 1000 * 1000;

// Typical figures from the datasheets; the limits are where the embedded
// algorithm gives up and raises DQ5.
constexpr uint64_t kProgramLimitNs = 300 * kUs;
constexpr uint64_t kSectorEraseNs = 1 * kSecond;
constexpr uint64_t kSectorEraseLimitNs = 8 * kSecond;
// A command aimed at protected sectors only shows status this long.
constexpr uint64_t kProtectedProgramNs = 2 * kUs;
constexpr uint64_t kProtectedEraseNs = 100 * kUs;
// A stuck operation leaves the array as it was and reaches no limit.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
// After a sector erase command the chip waits this long for further sectors.
constexpr uint64_t kEraseWindowNs = 50 * kUs;
constexpr uint8_t kSectorErase = 0x30;
// One byte in this many takes until the program time limit.
constexpr uint64_t kLateShare = 4096;

struct ProgramTime {
    std::string_view chip;
    uint64_t ns;
};

constexpr ProgramTime kProgramTimes[] = {
    {"am29f010", 14 * kUs},
    {"am29f040", 7 * kUs},
};

uint64_t program_time(const ChipInfo& info) {
    const auto found = std::ranges::find(kProgramTimes, info.name, &ProgramTime::chip);
    if (found == std::end(kProgramTimes)) {
        throw std::invalid_argument("no program timing for the " + std::string(info.part));
    }
    return found->ns;
}

bool listed(const std::vector<uint32_t>& offsets, uint32_t offset) {
    return std::ranges::find(offsets, offset) != offsets.end();
}

std::string hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

}  // namespace

Amd29F0x0::Amd29F0x0(const ChipInfo& info, FlashImage& image, const Clock& clock,
                     const ChipFaults& faults, uint16_t id)
    : info_(info),
      data_(image.data()),
      clock_(clock),
      maker_(static_cast<uint8_t>(id >> 8)),
      device_(static_cast<uint8_t>(id)),
      program_ns_(program_time(info)),
      sector_shift_(static_cast<uint32_t>(std::countr_zero(info.sector_size))),
      protected_(info.size / info.sector_size, false),
      erase_fail_(faults.erase_fail),
      program_fail_(faults.program_fail),
      stuck_(faults.stuck),
      erase_stuck_(faults.erase_stuck) {
    if (!std::has_single_bit(info.sector_size)) {
        throw std::invalid_argument("the " + std::string(info.part) +
                                    "'s sector size is not a power of two");
    }
    for (const uint32_t offset : faults.protect) {
        protected_[offset / info.sector_size] = true;
    }
}

uint8_t Amd29F0x0::read_status(uint32_t address) {
    if (mode_ == Mode::kAutoselect) {
        return read_autoselect(address);
    }
    const uint64_t now = clock_.now_ns();
    if (still_busy(now)) {
        operation_.late_shown = operation_.late && now >= operation_.limit_ns;
        steady_until_ns_ = steady_until();
        steady_address_ = address;
        steady_bits_ = running_bits(address);
        return status(address, now);
    }
    if (mode_ == Mode::kSettling) {
        // DQ7 shows the data; the other bits follow at the next read.
        mode_ = Mode::kReadArray;
        return static_cast<uint8_t>((data_[address] & kDq7) | (status(address, now) & ~kDq7));
    }
    return data_[address];
}

inline uint8_t Amd29F0x0::status(uint32_t address, uint64_t now_ns) {
    toggle_ ^= kDq6;
    uint8_t bits = toggle_ | running_bits(address);
    if ((operation_.fails || operation_.late) && now_ns >= operation_.limit_ns) {
        bits |= kDq5;
    }
    return bits;
}

uint8_t Amd29F0x0::read_autoselect(uint32_t address) const {
    switch (address & kAutoselectMask) {
        case 0x00:
            return maker_;
        case 0x01:
            return device_;
        case 0x02:
            return protected_[sector_of(address)] ? 0x01 : 0x00;
        default:
            return 0x00;
    }
}

// What a running operation shows besides DQ6 and DQ5.
uint8_t Amd29F0x0::running_bits(uint32_t address) const {
    if (operation_.erase) {
        // DQ7 0 inside a sector being erased; elsewhere it tells nothing.
        const bool erasing = (operation_.sectors >> sector_of(address) & 1) != 0;
        return static_cast<uint8_t>((operation_.window_ns == 0 ? kDq3 : 0) | (erasing ? 0 : kDq7));
    }
    // The complement of the data only at the byte programmed.
    const uint8_t final_dq7 = operation_.data & kDq7;
    return address == operation_.address ? static_cast<uint8_t>(~final_dq7 & kDq7) : final_dq7;
}

// The first moment at which a status read could show more than DQ6: the end
// of the erase time-out, the operation's end, or its time limit (DQ5).
uint64_t Amd29F0x0::steady_until() const {
    uint64_t until = operation_.window_ns != 0 ? operation_.window_ns : UINT64_MAX;
    if (!operation_.fails) {
        until = std::min(until, operation_.done_ns);
    }
    if (operation_.fails || operation_.late) {
        until = std::min(until, operation_.limit_ns);
    }
    return until;
}

// Starts an erase whose time-out is over and settles an operation whose time
// is up; true while one is still running (or stuck past its limit).
inline bool Amd29F0x0::still_busy(uint64_t now_ns) {
    if (mode_ != Mode::kBusy) {
        return false;
    }
    if (operation_.window_ns != 0 && now_ns >= operation_.window_ns) {
        start_erase(operation_.window_ns);
    }
    if (operation_.window_ns == 0 && !operation_.fails && now_ns >= operation_.done_ns &&
        (!operation_.late || operation_.late_shown)) {
        mode_ = Mode::kSettling;
    }
    return mode_ == Mode::kBusy;
}

void Amd29F0x0::write_in_mode(uint32_t address, uint8_t value) {
    switch (mode_) {
        case Mode::kBusy: {
            const uint64_t now = clock_.now_ns();
            if (still_busy(now)) {
                const bool listens =
                    operation_.stuck || (operation_.fails && now >= operation_.limit_ns);
                if (operation_.window_ns != 0) {
                    // In the time-out a further sector joins; anything else aborts.
                    if (value == kSectorErase) {
                        operation_.sectors |= 1u << (sector_of(address));
                        operation_.window_ns = now + kEraseWindowNs;
                    } else {
                        mode_ = Mode::kReadArray;
                    }
                } else if (listens && value == kReset) {
                    // Only a chip stuck with DQ5 up, or stuck for good, listens,
                    // and only for a reset.
                    mode_ = Mode::kReadArray;
                }
                return;
            }
            command(address, value);
            return;
        }
        case Mode::kSettling:
            mode_ = Mode::kReadArray;
            command(address, value);
            return;
        case Mode::kAutoselect:
            // Everything but a reset is ignored here; the reset may come
            // alone or after the unlock cycles.
            if (value == kReset) {
                mode_ = Mode::kReadArray;
            }
            return;
        case Mode::kReadArray:
            command(address, value);
            return;
    }
}

void Amd29F0x0::command(uint32_t address, uint8_t value) {
    struct Step {
        Cycle from;
        uint32_t address;
        uint8_t value;
        Cycle to;
    };
    static constexpr std::array kSteps = {
        Step{Cycle::kIdle, 0x5555, 0xAA, Cycle::kUnlocked},
        Step{Cycle::kUnlocked, 0x2AAA, 0x55, Cycle::kCommand},
        Step{Cycle::kCommand, 0x5555, 0xA0, Cycle::kProgramData},
        Step{Cycle::kCommand, 0x5555, 0x80, Cycle::kEraseSetup},
        Step{Cycle::kEraseSetup, 0x5555, 0xAA, Cycle::kEraseUnlocked},
        Step{Cycle::kEraseUnlocked, 0x2AAA, 0x55, Cycle::kEraseCommand},
    };

    const Cycle cycle = std::exchange(cycle_, Cycle::kIdle);
    if (cycle == Cycle::kProgramData) {
        program(address, value);  // any byte is data here, 0xF0 included
        return;
    }
    const uint32_t unlock_address = address & kUnlockMask;
    for (const Step& step : kSteps) {
        if (step.from == cycle && step.address == unlock_address && step.value == value) {
            cycle_ = step.to;
            return;
        }
    }
    // The last cycle of a sequence; anything else drops the sequence.
    if (cycle == Cycle::kCommand && unlock_address == 0x5555 && value == 0x90) {
        mode_ = Mode::kAutoselect;
    } else if (cycle == Cycle::kEraseCommand && value == kSectorErase) {
        erase(1u << (sector_of(address)), clock_.now_ns() + kEraseWindowNs);
    } else if (cycle == Cycle::kEraseCommand && unlock_address == 0x5555 && value == 0x10) {
        erase(static_cast<uint32_t>((uint64_t{1} << protected_.size()) - 1), 0);
        operation_.whole_chip = true;
    }
}

void Amd29F0x0::program(uint32_t address, uint8_t value) {
    const uint64_t now = clock_.now_ns();
    last_target_ = address;
    if (protected_[sector_of(address)]) {
        begin({.done_ns = now + kProtectedProgramNs, .data = value, .address = address});
        return;
    }
    if (listed(stuck_, address)) {
        begin(
            {.limit_ns = kNever, .fails = true, .stuck = true, .data = value, .address = address});
        return;
    }
    // Programming only clears bits; a byte that cannot reach the value
    // keeps what it could take and the algorithm times out.
    const uint8_t old = data_[address];
    const uint8_t taken = listed(program_fail_, address) ? old : static_cast<uint8_t>(old & value);
    data_[address] = taken;
    const bool late = (uint64_t{address} * 0x9E3779B97F4A7C15ull >> 40 ^ value) % kLateShare == 0;
    begin({.done_ns = now + (late ? kProgramLimitNs : program_ns_),
           .limit_ns = now + kProgramLimitNs,
           .fails = taken != value,
           .late = late && taken == value,
           .data = value,
           .old = old,
           .address = address});
}

// A sector erase waits out its time-out first; a chip erase starts at once.
void Amd29F0x0::erase(uint32_t sectors, uint64_t window_ns) {
    last_target_ = static_cast<uint32_t>(std::countr_zero(sectors)) * info_.sector_size;
    begin({.erase = true, .sectors = sectors, .window_ns = window_ns});
    if (window_ns == 0) {
        start_erase(clock_.now_ns());
    }
}

void Amd29F0x0::start_erase(uint64_t now_ns) {
    operation_.window_ns = 0;
    if (erase_sticks(operation_.sectors)) {
        operation_.limit_ns = kNever;
        operation_.fails = true;
        operation_.stuck = true;
        return;
    }
    operation_.start_ns = now_ns;
    before_erase_.resize(info_.size);
    uint32_t erased = 0;
    bool fails = false;
    for (uint32_t sector = 0; sector < protected_.size(); ++sector) {
        if ((operation_.sectors >> sector & 1) != 0 && !protected_[sector]) {
            const uint32_t start = sector * info_.sector_size;
            std::copy_n(data_ + start, info_.sector_size, before_erase_.begin() + start);
            fails |= erase_sector(sector);
            ++erased;
        }
    }
    if (erased == 0) {
        operation_.done_ns = now_ns + kProtectedEraseNs;
        return;
    }
    operation_.done_ns = now_ns + erased * kSectorEraseNs;
    operation_.limit_ns = now_ns + erased * kSectorEraseLimitNs;
    operation_.fails = fails;
}

// True when a byte of the sector would not erase (it keeps its value).
bool Amd29F0x0::erase_sector(uint32_t sector) {
    const uint32_t start = sector * info_.sector_size;
    const uint32_t end = start + info_.sector_size;
    std::vector<std::pair<uint32_t, uint8_t>> stuck;
    for (const uint32_t offset : erase_fail_) {
        if (offset >= start && offset < end) {
            stuck.emplace_back(offset, data_[offset]);
        }
    }
    std::fill(data_ + start, data_ + end, 0xFF);
    for (const auto& [offset, value] : stuck) {
        data_[offset] = value;
    }
    return !stuck.empty();
}

// True when an erase of these sectors would cover an erase-stuck byte of a
// sector that is not protected.
bool Amd29F0x0::erase_sticks(uint32_t sectors) const {
    return std::ranges::any_of(erase_stuck_, [&](uint32_t offset) {
        const uint32_t sector = offset / info_.sector_size;
        return (sectors >> sector & 1) != 0 && !protected_[sector];
    });
}

void Amd29F0x0::begin(const Operation& operation) {
    operation_ = operation;
    mode_ = Mode::kBusy;
}

PowerLoss Amd29F0x0::power_off(uint64_t at_ns) {
    still_busy(at_ns);  // an erase whose time-out is over has begun
    PowerLoss loss{.doing = "idle", .address = last_target_};
    if (mode_ == Mode::kBusy && operation_.stuck) {
        loss = {.doing = std::string(operation_.erase ? "erasing" : "programming") +
                         " for ever, the array as it was",
                .address = operation_.erase ? last_target_ : operation_.address};
    } else if (mode_ == Mode::kBusy && operation_.erase) {
        loss = cut_erase(at_ns);
    } else if (mode_ == Mode::kBusy && at_ns < operation_.done_ns) {
        loss = cut_program(at_ns);
    } else if (mode_ == Mode::kAutoselect) {
        loss.doing = "in autoselect mode";
    } else if (cycle_ != Cycle::kIdle) {
        loss.doing = "in the middle of a command sequence";
    }
    mode_ = Mode::kReadArray;
    cycle_ = Cycle::kIdle;
    return loss;
}

PowerLoss Amd29F0x0::cut_program(uint64_t at_ns) {
    const uint32_t address = operation_.address;
    const uint8_t value = data_[address];
    data_[address] = part_programmed(operation_.old, value, address, at_ns);
    return {
        .doing = "programming a byte", .address = address, .interrupted = value != operation_.old};
}

PowerLoss Amd29F0x0::cut_erase(uint64_t at_ns) {
    if (operation_.window_ns != 0) {
        return {.doing = "waiting for more sectors to erase, nothing erased yet",
                .address = last_target_};
    }
    if (at_ns >= operation_.done_ns) {
        return {.doing = "idle", .address = last_target_};
    }
    // The sectors erase one after another, each in kSectorEraseNs: those
    // before the cut are erased, those after it as they were.
    const uint64_t turn = (at_ns - operation_.start_ns) / kSectorEraseNs;
    uint64_t index = 0;
    uint32_t cut = 0;
    for (uint32_t sector = 0; sector < protected_.size(); ++sector) {
        if ((operation_.sectors >> sector & 1) == 0 || protected_[sector]) {
            continue;
        }
        const uint32_t start = sector * info_.sector_size;
        if (index == turn) {
            mix_sector(sector, at_ns);
            cut = sector;
        } else if (index > turn) {
            std::copy_n(before_erase_.begin() + start, info_.sector_size, data_ + start);
        }
        ++index;
    }
    if (index == 0) {
        return {.doing = "refusing to erase protected sectors", .address = last_target_};
    }
    const uint32_t start = cut * info_.sector_size;
    const std::string range = hex(start) + " - " + hex(start + info_.sector_size - 1);
    return {.doing = std::string(operation_.whole_chip ? "erasing the whole chip, at sector "
                                                       : "erasing sector ") +
                     std::to_string(cut) + " (" + range + ")",
            .address = start,
            .interrupted = true};
}

// Each bit old or erased; a byte that never erases keeps its value.
void Amd29F0x0::mix_sector(uint32_t sector, uint64_t at_ns) {
    const uint32_t start = sector * info_.sector_size;
    for (uint32_t offset = start; offset < start + info_.sector_size; ++offset) {
        if (!listed(erase_fail_, offset)) {
            data_[offset] = part_erased(before_erase_[offset], offset, at_ns);
        }
    }
}

}  // namespace sim
