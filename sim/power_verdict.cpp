/*
 * Judges a flash image after a power cut by comparing it with the image from before the run. Each
 * erase unit gets a state, and neighbours in the same state are merged into one line of the
 * report. The closing advice depends on whether the board boots from this chip and, if so, on
 * whether its top unit and last 16 bytes are unchanged. Both images must cover the whole chip.
 */
#include "sim/power_verdict.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

constexpr uint32_t kResetVectorSize = 16;

std::string hex(uint32_t value) {
    // Eight hex digits, the most a 32-bit value needs, and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Indexed by the value of UnitState, so the order must stay that of the enum.
constexpr const char* kStateNames[] = {
    "old (as before the run)",
    "erased",
    "new (written by this run)",
    "damaged (neither as before the run nor written whole: the power failed in it)",
};

}  // namespace

std::vector<UnitState> unit_states(const ChipInfo& chip, std::span<const uint8_t> before,
                                   std::span<const uint8_t> after, const PowerLoss& loss) {
    std::vector<UnitState> states;
    // The chip size must be a multiple of the sector size, or the last subspan would run past the
    // image.
    for (uint32_t start = 0; start < chip.size; start += chip.sector_size) {
        const auto was = before.subspan(start, chip.sector_size);
        const auto is = after.subspan(start, chip.sector_size);
        // The order of the tests decides the state: a unit that was blank before and still is
        // counts as old, not erased, and one in which the power failed counts as old if its bytes
        // did not change.
        if (std::ranges::equal(was, is)) {
            states.push_back(UnitState::kOld);
        } else if (std::ranges::all_of(is, [](uint8_t byte) { return byte == 0xFF; })) {
            // Dividing by the sector size gives the unit's number: with 1000h-byte sectors, a loss
            // at 2F80h falls in unit 2, which starts at 2000h.
            states.push_back(UnitState::kErased);
        } else if (loss.address / chip.sector_size == start / chip.sector_size) {
            states.push_back(UnitState::kDamaged);
        } else {
            states.push_back(UnitState::kNew);
        }
    }
    return states;
}

bool would_start(const ChipInfo& chip, std::span<const uint8_t> before,
                 std::span<const uint8_t> after, bool boots_from_chip) {
    if (!boots_from_chip) {
        return true;
    }
    // On a chip that erases only as a whole this is 0, so the entire image must be unchanged.
    const uint32_t top = chip.size - chip.sector_size;
    return std::ranges::equal(before.subspan(top), after.subspan(top)) &&
           std::ranges::equal(before.last(kResetVectorSize), after.last(kResetVectorSize));
}

std::vector<std::string> power_cut_report(const ChipInfo& chip, std::span<const uint8_t> before,
                                          std::span<const uint8_t> after, const PowerCut& cut,
                                          bool boots_from_chip) {
    char time[40];
    // Whole seconds, then microseconds cut off, not rounded: 1234567890 ns prints as 1.234567.
    std::snprintf(time, sizeof time, "%llu.%06llu",
                  static_cast<unsigned long long>(cut.at_ns / 1000000000),
                  static_cast<unsigned long long>(cut.at_ns / 1000 % 1000000));
    std::vector<std::string> lines = {
        std::string("the power failed at emulated time ") + time + " s, after " +
            std::to_string(cut.flash_writes) + " write accesses to the flash chip; the chip was " +
            cut.loss.doing + ", at flash offset " + hex(cut.loss.address),
        "the flash now holds, by erase unit of " + std::to_string(chip.sector_size / 1024) + "k" +
            (chip.sector_size == chip.size
                 ? " (the " + std::string(chip.part) + " erases only as a whole)"
                 : "") +
            ":",
    };
    const std::vector<UnitState> states = unit_states(chip, before, after, cut.loss);
    for (size_t first = 0; first < states.size();) {
        // Extends the run while the next unit has the same state. With 1000h-byte units that are
        // old, old, new, the lines cover 0 - 1FFF and 2000 - 2FFF; the end address is inclusive.
        size_t last = first;
        while (last + 1 < states.size() && states[last + 1] == states[first]) {
            ++last;
        }
        lines.push_back("  " + hex(static_cast<uint32_t>(first * chip.sector_size)) + " - " +
                        hex(static_cast<uint32_t>((last + 1) * chip.sector_size - 1)) + ": " +
                        kStateNames[static_cast<int>(states[first])]);
        first = last + 1;
    }
    if (!boots_from_chip) {
        lines.push_back(
            "the PC starts from its own BIOS, not from this chip: switch on, boot the floppy and "
            "run zelkov again");
    } else if (would_start(chip, before, after, boots_from_chip)) {
        lines.push_back(
            "the reset vector (the chip's last 16 bytes) and the top erase unit are as before the "
            "run, so the board would still start: switch on, boot the floppy and run zelkov again");
    } else {
        lines.push_back(
            "the reset vector (the chip's last 16 bytes) or the top erase unit is not as before "
            "the run, so the board would not start: the chip must be programmed in another "
            "machine");
    }
    return lines;
}

}  // namespace sim
