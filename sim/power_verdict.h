// What a board holds after the power failed during a run: the flash by
// erase unit against what it held at power-on, and whether the board would
// still start.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/chip.h"
#include "sim/machine.h"

namespace sim {

enum class UnitState { kOld, kErased, kNew, kDamaged };

// An erase unit is old while it holds what it held at power-on, erased
// while every byte is FFh, damaged when the power failed in it (the chip's
// last operation or write concerned it), and new otherwise: written by the
// run and left alone since.
std::vector<UnitState> unit_states(const ChipInfo& chip, std::span<const uint8_t> before,
                                   std::span<const uint8_t> after, const PowerLoss& loss);

// A board starts from the chip's last 16 bytes (the reset vector) and the
// code of its top erase unit; a card's PC starts from its own BIOS.
bool would_start(const ChipInfo& chip, std::span<const uint8_t> before,
                 std::span<const uint8_t> after, bool boots_from_chip);

// The lines to show: the cut, the units (runs of one state together), and
// what to do.
std::vector<std::string> power_cut_report(const ChipInfo& chip, std::span<const uint8_t> before,
                                          std::span<const uint8_t> after, const PowerCut& cut,
                                          bool boots_from_chip);

}  // namespace sim
