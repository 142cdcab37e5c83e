/*
 * Turns a board name into a board object by way of two parallel tables, one of descriptions and
 * one of factory functions. make_board finds the name in the first table and calls the factory at
 * the same index in the second, passing it the description, the faults and the window segment.
 * Each factory takes all three, so that one function pointer type fits them, and ignores what its
 * board does not need.
 */
#include <memory>

#include "sim/board.h"
#include "sim/boards/cards.h"
#include "sim/boards/drennat.h"
#include "sim/boards/morva.h"
#include "sim/boards/pellion.h"
#include "sim/boards/plain_pc.h"
#include "sim/boards/quarl.h"
#include "sim/boards/tavrek.h"

namespace sim {
namespace {

// A new board needs a row here and a factory at the same position below. The rows have static
// storage, which matters because boards such as KvtrCard keep a reference to their row rather than
// a copy.
constexpr BoardInfo kBoards[] = {
    {"quarl", "Quarl board, VLSI 591/593 chipset", "am29f040", false},
    {"quarl-old", "Quarl board with the old page-bit ports (0x920/0x922)", "am29f040", false},
    {"quarl-594", "Quarl board with the VLSI 594/596 chipset", "am29f040", false},
    {"morva", "Morva board, chipset at index/data ports 0xEC/0xED", "i28f020", false},
    {"tavrek", "Tavrek board, Intel 82375 PCEB/ESC and BCU", "am29f040", false},
    {"pellion", "Pellion board, Intel 430FX (Triton) and 82371", "am29f010", false},
    {"drennat", "Drennat board, Intel Orion OPB and OMC", "am29f040", false},
    {"kvtr", "KVTR ISA flash card (paged 32 KB window) in a plain PC", "am29f010", true},
    {"prom", "PROM ISA card (32 KB window) in a plain PC", "am29f010", true},
    {"none", "a plain PC with no supported board or card", "am29f010", false},
};

using Factory = std::unique_ptr<Board> (*)(const BoardInfo& info, const Faults& faults,
                                           uint16_t window_segment);

// In the order of kBoards.
constexpr Factory kFactories[] = {
    [](const BoardInfo& info, const Faults& faults, uint16_t) -> std::unique_ptr<Board> {
        // The three Quarl rows share one class and differ only in the variant passed last.
        return std::make_unique<QuarlBoard>(info, faults, kQuarl);
    },
    [](const BoardInfo& info, const Faults& faults, uint16_t) -> std::unique_ptr<Board> {
        return std::make_unique<QuarlBoard>(info, faults, kQuarlOldPage);
    },
    [](const BoardInfo& info, const Faults& faults, uint16_t) -> std::unique_ptr<Board> {
        return std::make_unique<QuarlBoard>(info, faults, kQuarl594);
    },
    [](const BoardInfo& info, const Faults& faults, uint16_t) -> std::unique_ptr<Board> {
        return std::make_unique<MorvaBoard>(info, faults);
    },
    [](const BoardInfo& info, const Faults&, uint16_t) -> std::unique_ptr<Board> {
        return std::make_unique<TavrekBoard>(info);
    },
    [](const BoardInfo& info, const Faults&, uint16_t) -> std::unique_ptr<Board> {
        return std::make_unique<PellionBoard>(info);
    },
    [](const BoardInfo& info, const Faults&, uint16_t) -> std::unique_ptr<Board> {
        return std::make_unique<DrennatBoard>(info);
    },
    [](const BoardInfo& info, const Faults&, uint16_t segment) -> std::unique_ptr<Board> {
        return std::make_unique<KvtrCard>(info, segment);
    },
    [](const BoardInfo& info, const Faults&, uint16_t segment) -> std::unique_ptr<Board> {
        return std::make_unique<PromCard>(info, segment);
    },
    [](const BoardInfo& info, const Faults&, uint16_t) -> std::unique_ptr<Board> {
        return std::make_unique<PlainPc>(info);
    },
};
// This catches a missing row or factory but not a swapped order, which would build the wrong board
// under a valid name.
static_assert(std::size(kBoards) == std::size(kFactories));

}  // namespace

std::span<const BoardInfo> board_catalog() {
    return kBoards;
}

// The match is exact and case-sensitive, and an unknown or empty name gives null, so the caller
// must test the result. The segment reaches only the two cards; for other names its value has no
// effect.
std::unique_ptr<Board> make_board(std::string_view name, const Faults& faults,
                                  uint16_t window_segment) {
    for (size_t i = 0; i < std::size(kBoards); ++i) {
        if (kBoards[i].name == name) {
            return kFactories[i](kBoards[i], faults, window_segment);
        }
    }
    return nullptr;
}

}  // namespace sim
