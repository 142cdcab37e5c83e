/*
 * Lists the flash chips that can be simulated and builds the model for one of them. A caller finds
 * an entry by its short name, or walks the list, and hands it to make_chip with an image, a clock
 * and faults. Requests that do not fit the chip throw std::invalid_argument before a model is
 * built. The sector-erase and bulk-erase models keep references to the entry and the clock and a
 * pointer to the data, so these must outlive the chip.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "sim/chip.h"
#include "sim/chips/amd29f0x0.h"
#include "sim/chips/floating.h"
#include "sim/chips/intel28f0x0.h"

namespace sim {
namespace {

constexpr std::array kCatalog = {
    ChipInfo{"am29f010", "Am29F010", 0x01, 0x20, 0x20000, 0x4000, ChipKind::kSectorErase},
    ChipInfo{"am29f040", "Am29F040", 0x01, 0xA4, 0x80000, 0x10000, ChipKind::kSectorErase},
    ChipInfo{"i28f020", "28F020", 0x89, 0xBD, 0x40000, 0x40000, ChipKind::kBulkErase},
    ChipInfo{"am28f010", "Am28F010", 0x01, 0xA7, 0x20000, 0x20000, ChipKind::kBulkErase},
    ChipInfo{"am28f020", "Am28F020", 0x01, 0x2A, 0x40000, 0x40000, ChipKind::kBulkErase},
};

std::string hex(uint32_t value) {
    // Room for the eight digits of FFFFFFFF and the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Faults name chip offsets; one beyond the chip is a mistake in the options.
void check_offsets(const ChipInfo& info, const std::vector<uint32_t>& offsets,
                   std::string_view fault) {
    for (const uint32_t offset : offsets) {
        if (offset >= info.size) {
            throw std::invalid_argument(std::string(fault) + "=" + hex(offset) +
                                        " lies beyond the " + std::string(info.part) +
                                        ", which holds " + hex(info.size) + " bytes");
        }
    }
}

}  // namespace

std::span<const ChipInfo> chip_catalog() {
    return kCatalog;
}

const ChipInfo* find_chip(std::string_view name) {
    // The match is exact and case-sensitive: "am29f010" is found, "Am29F010" gives null.
    const auto found = std::ranges::find(kCatalog, name, &ChipInfo::name);
    return found == kCatalog.end() ? nullptr : &*found;
}

std::unique_ptr<FlashChip> make_chip(const ChipInfo& info, FlashImage& image, const Clock& clock,
                                     const ChipFaults& faults) {
    // The bulk-erase model hashes info.size bytes straight from the image, so a shorter one would
    // be read past its end.
    if (image.size() != info.size) {
        throw std::invalid_argument("the flash image holds " + std::to_string(image.size()) +
                                    " bytes; the " + std::string(info.part) + " holds " +
                                    std::to_string(info.size));
    }
    if (info.kind == ChipKind::kBulkErase && !faults.protect.empty()) {
        throw std::invalid_argument("the " + std::string(info.part) + " has no sector protection");
    }
    if (info.kind == ChipKind::kBulkErase &&
        !(faults.stuck.empty() && faults.erase_stuck.empty())) {
        throw std::invalid_argument("the " + std::string(info.part) +
                                    " has no embedded operations");
    }
    // The bulk-erase model indexes its cells by fault offset without a check of its own. For the
    // am28f010, 1FFFF passes and 20000 throws, even if the chip is absent.
    check_offsets(info, faults.protect, "protect");
    check_offsets(info, faults.erase_fail, "erase-fail");
    check_offsets(info, faults.program_fail, "program-fail");
    check_offsets(info, faults.stuck, "stuck");
    check_offsets(info, faults.erase_stuck, "erase-stuck");
    if (faults.absent) {
        return std::make_unique<FloatingChip>(info);
    }
    // Without an id fault the entry's own codes are joined: 0x01 and 0x20 give 0x0120.
    const uint16_t id = faults.id.value_or(static_cast<uint16_t>(info.maker << 8 | info.device));
    switch (info.kind) {
        case ChipKind::kSectorErase:
            return std::make_unique<Amd29F0x0>(info, image, clock, faults, id);
        case ChipKind::kBulkErase:
            return std::make_unique<Intel28F0x0>(info, image, clock, faults, id);
    }
    throw std::invalid_argument("unknown chip kind");
}

}  // namespace sim
