/*
 * Models two ISA flash cards whose window base comes from the segment given at construction. On
 * the paged card, port writes set the latch and the write switch, each page change routes the
 * window again, and a store goes to the chip at page times 0x8000 plus its offset. The other card
 * has no ports, so its window stays at chip address 0. attach must run first, as routing and
 * stores use the machine pointer it sets.
 */
#include "sim/boards/cards.h"

#include "sim/boards/parts.h"
#include "sim/machine.h"

namespace sim {
namespace {

constexpr uint8_t kSwitchWriteEnable = 0x04;
constexpr uint8_t kSwitchWriteLock = 0x10;
constexpr uint8_t kPageBits = 0x06;
constexpr uint8_t kPageLatchBits = 0x07;  // the latch has no others

uint32_t segment_base(uint16_t segment) {
    return uint32_t{segment} << 4;
}

}  // namespace

KvtrCard::KvtrCard(const BoardInfo& info, uint16_t window_segment)
    : info_(info), window_base_(segment_base(window_segment)) {}

void KvtrCard::attach(Machine& machine) {
    machine_ = &machine;
    machine.ports().claim(kPagePort, this);
    machine.ports().claim(kSwitchPort, this);
    route();
}

void KvtrCard::route() {
    machine_->route_window(window_base_, kCardWindowSize, true, page_ * kCardWindowSize);
}

// The power-on value 0x13 fails both tests, so stores are dropped until a value such as 0x04 is
// written.
bool KvtrCard::writes_enabled() const {
    return (switch_ & kSwitchWriteEnable) != 0 && (switch_ & kSwitchWriteLock) == 0;
}

void KvtrCard::window_store(uint32_t offset, unsigned width, uint32_t value) {
    if (writes_enabled()) {
        store_bytes(*machine_, page_ * kCardWindowSize + offset, width, value);
    }
}

uint32_t KvtrCard::port_read(uint16_t port, unsigned) {
    return port == kSwitchPort ? switch_ : 0xFF;  // the page latch cannot be read back
}

void KvtrCard::set_page(unsigned page) {
    page_ = page & 3u;
    route();
}

void KvtrCard::port_write(uint16_t port, unsigned, uint32_t value) {
    if (port == kSwitchPort) {
        set_write_switch(static_cast<uint8_t>(value));
    } else {
        // Writing 0x05 leaves 0x05 in the latch and selects page 2, chip address 0x10000.
        page_latch_ = static_cast<uint8_t>(value & kPageLatchBits);
        set_page(value >> 1);
    }
}

void KvtrCard::save_state(std::vector<StateValue>& out) const {
    out.push_back({"port 122h", switch_});
    // The mask comes to 0xFE, so only bit 0 of the latch is recorded.
    save_port_bits(out, kPagePort, page_latch_, kPageBits | static_cast<uint8_t>(~kPageLatchBits));
}

PromCard::PromCard(const BoardInfo& info, uint16_t window_segment)
    : info_(info), window_base_(segment_base(window_segment)) {}

void PromCard::attach(Machine& machine) {
    machine_ = &machine;
    machine.route_window(window_base_, kCardWindowSize, true, 0);
}

void PromCard::window_store(uint32_t offset, unsigned width, uint32_t value) {
    store_bytes(*machine_, offset, width, value);
}

}  // namespace sim
