// An emulated PC for the sim tests: a Machine over an in-memory flash whose
// bytes tell their offsets apart, with a kept trace and helpers that speak
// configuration mechanism #1 and pick flash cycles out of the trace.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/chip.h"
#include "sim/machine.h"

namespace simtest {

// Differs between the four 128 KB pages and between neighbouring bytes, so a
// wrong page, a wrong offset or an aliased window shows.
inline uint8_t image_byte(uint32_t offset) {
    return static_cast<uint8_t>(offset * 7 + (offset >> 8) * 13 + (offset >> 16) * 101);
}

inline std::vector<uint8_t> test_image(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = image_byte(i);
    }
    return bytes;
}

inline sim::MachineConfig make_config(std::string board, std::string chip,
                                      const std::vector<std::string>& faults, uint16_t window) {
    sim::MachineConfig config;
    config.board = std::move(board);
    config.chip = std::move(chip);
    config.window_segment = window;
    for (const std::string& fault : faults) {
        sim::add_fault(fault, config.faults);
    }
    return config;
}

inline uint32_t chip_size(const sim::MachineConfig& config) {
    std::string name = config.chip;
    if (name.empty()) {
        for (const sim::BoardInfo& info : sim::board_catalog()) {
            if (info.name == config.board) {
                name = info.default_chip;
            }
        }
    }
    const sim::ChipInfo* chip = sim::find_chip(name);
    return chip != nullptr ? chip->size : 0;
}

struct FlashCycle {
    uint32_t address;
    uint8_t value;
    bool operator==(const FlashCycle&) const = default;
};

class EmulatedPc {
public:
    explicit EmulatedPc(std::string board, std::string chip = "",
                        const std::vector<std::string>& faults = {}, uint16_t window = 0xD000)
        : EmulatedPc(make_config(std::move(board), std::move(chip), faults, window)) {}

    explicit EmulatedPc(const sim::MachineConfig& config)
        : image(sim::FlashImage::in_memory(test_image(chip_size(config)))), machine(config, image) {
        machine.trace().keep(true);
    }

    // Configuration mechanism #1, as the system's primitives use it.
    uint8_t config_read8(uint16_t pfa, uint8_t reg) {
        machine.out32(0xCF8, address(pfa, reg));
        return machine.in8(static_cast<uint16_t>(0xCFC + (reg & 3)));
    }
    void config_write8(uint16_t pfa, uint8_t reg, uint8_t value) {
        machine.out32(0xCF8, address(pfa, reg));
        machine.out8(static_cast<uint16_t>(0xCFC + (reg & 3)), value);
    }

    // The flash write cycles since the trace was last cleared.
    std::vector<FlashCycle> flash_writes() {
        std::vector<FlashCycle> cycles;
        for (const sim::Event& e : machine.trace().events()) {
            if (e.kind == sim::EventKind::kFlashWrite) {
                cycles.push_back({e.address, static_cast<uint8_t>(e.value)});
            }
        }
        return cycles;
    }
    size_t count(sim::EventKind kind) {
        size_t n = 0;
        for (const sim::Event& e : machine.trace().events()) {
            n += e.kind == kind ? 1 : 0;
        }
        return n;
    }

    // The bracket the system opens around flash accesses: cache off, interrupts masked.
    void mask_for_flash() {
        machine.set_cr0(machine.cr0() | sim::kCr0Cd | sim::kCr0Nw);
        machine.cli();
    }

    sim::FlashImage image;
    sim::Machine machine;

private:
    static uint32_t address(uint16_t pfa, uint8_t reg) {
        return 0x80000000u | ((uint32_t{pfa} << 8 | reg) & 0x00FFFFFC);
    }
};

}  // namespace simtest
