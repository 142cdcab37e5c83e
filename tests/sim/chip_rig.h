// One flash chip on its own, driven a bus cycle at a time with a clock the
// test advances by hand.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/chip.h"
#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/flash_image.h"

namespace chiptest {

inline constexpr uint64_t kUs = 1000;
inline constexpr uint64_t kMs = 1000 * kUs;
inline constexpr uint64_t kSecond = 1000 * kMs;

// Bytes that differ from their neighbours and between sectors.
inline std::vector<uint8_t> pattern(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13 + (i >> 14) * 101);
    }
    return bytes;
}

// Chip faults as the options name them ("protect=1C000").
inline sim::ChipFaults faults(std::initializer_list<const char*> texts) {
    sim::Faults all;
    for (const char* text : texts) {
        const std::string refused = sim::add_fault(text, all);
        if (!refused.empty()) {
            throw std::invalid_argument(refused);
        }
    }
    return all.chip;
}

inline const sim::ChipInfo& chip_named(const std::string& name) {
    const sim::ChipInfo* info = sim::find_chip(name);
    if (info == nullptr) {
        throw std::invalid_argument("no chip " + name);
    }
    return *info;
}

struct ChipRig {
    explicit ChipRig(const std::string& name, const sim::ChipFaults& faults = {})
        : info(chip_named(name)),
          image(sim::FlashImage::in_memory(pattern(info.size))),
          chip(sim::make_chip(info, image, clock, faults)) {}

    uint8_t read(uint32_t address) { return chip->read(address); }
    void write(uint32_t address, uint8_t value) { chip->write(address, value); }
    uint8_t byte(uint32_t offset) const { return image.data()[offset]; }
    void set(uint32_t offset, uint8_t value) { image.data()[offset] = value; }
    void wait(uint64_t ns) { clock.advance(ns); }

    // The JEDEC sequence of the sector-erase chips: two unlock cycles, then
    // the command at 0x5555.
    void amd_command(uint8_t command) {
        write(0x5555, 0xAA);
        write(0x2AAA, 0x55);
        write(0x5555, command);
    }
    void amd_program(uint32_t address, uint8_t value) {
        amd_command(0xA0);
        write(address, value);
    }
    void amd_erase(uint32_t address, uint8_t command) {
        amd_command(0x80);
        write(0x5555, 0xAA);
        write(0x2AAA, 0x55);
        write(address, command);
    }

    const sim::ChipInfo& info;
    sim::Clock clock;
    sim::FlashImage image;
    std::unique_ptr<sim::FlashChip> chip;
};

}  // namespace chiptest
