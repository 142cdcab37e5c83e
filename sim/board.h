// A motherboard or card: its chipset registers, page-select latch, write
// switch, the predicate that routes its flash window to the chip, and the
// write path into the chip.  One file per board under sim/boards/.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Machine;
struct Faults;

struct BoardInfo {
    std::string_view name;          // --board value
    std::string_view description;   // one line for --help and the README
    std::string_view default_chip;  // --chip value used when none is given
    bool is_card;                   // the flash sits on an ISA card, not the board
};

// A piece of the machine's state that DOS relies on: what to call it in a
// message, and its value (only the bits that count).
struct StateValue {
    std::string name;
    uint32_t value;
};

class Board {
public:
    virtual ~Board() = default;
    virtual const BoardInfo& info() const = 0;

    // Claims ports, adds PCI functions, sets power-on register values, and
    // tells the machine where its flash window is (Machine::route_window).
    virtual void attach(Machine& machine) = 0;

    // A CPU store into the board's flash window, at window offset `offset`,
    // while the window shows the flash.  The board forwards to the chip what
    // its write path lets through (Machine::flash_write).
    virtual void window_store(uint32_t offset, unsigned width, uint32_t value) = 0;
    // True when the board decodes a store's width and low address bits
    // (its byte enables), so that an unaligned word store is not the same as
    // two byte stores.
    virtual bool decodes_store_shape() const { return false; }
    // True when a byte store at window offset o reaches the chip as
    // Machine::flash_write at the window's chip address of o, nothing else
    // done: the machine then makes such stores itself.
    virtual bool passes_byte_stores() const { return false; }

    // The board's registers beyond its PCI configuration spaces, and the
    // other bits of its page ports, which serve other functions; page bits
    // are left out, since nothing restores the page.
    virtual void save_state(std::vector<StateValue>&) const {}
    // Bits of a configuration register that the system changes for good (the
    // Quarl's SMM controls); 0 for all others.
    virtual uint8_t lasting_bits(uint16_t /*pfa*/, uint8_t /*index*/) const { return 0; }
};

// All boards and cards: quarl, quarl-old, quarl-594, morva, tavrek, pellion,
// drennat, kvtr, prom, none.
std::span<const BoardInfo> board_catalog();
// Builds a board by name; null if unknown.  Cards use window_segment.
std::unique_ptr<Board> make_board(std::string_view name, const Faults& faults,
                                  uint16_t window_segment);

}  // namespace sim
