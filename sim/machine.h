// The emulated PC: clock, the CPU state the system touches, the port bus, the
// memory map, the PCI bus, one board and one flash chip, faults, and a trace.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "sim/cache.h"
#include "sim/chip.h"
#include "sim/chips/amd29f0x0.h"
#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/flash_image.h"
#include "sim/pci_bus.h"
#include "sim/port_bus.h"
#include "sim/trace.h"

namespace sim {

inline constexpr uint32_t kAddressMask = 0xFFFFF;   // 20 address lines: real mode wraps at 1 MB
inline constexpr uint32_t kRamTop = 0xA0000;        // 640 KB conventional memory
inline constexpr uint32_t kCardAreaBase = 0xC8000;  // card windows: C8000-DFFFF
inline constexpr uint32_t kBiosBase = 0xE0000;      // BIOS area: E0000-FFFFF
inline constexpr uint32_t kBiosSize = 0x20000;
inline constexpr uint64_t kTimerTickNs = 54925000;  // 18.2 Hz timer interrupt
inline constexpr uint64_t kSmiPeriodNs = 4000000;   // a chipset's periodic SMI source
// Reads in a row that the cache answers while nothing reaches the bus: a
// program polling a cached line waits for ever.
inline constexpr uint64_t kSpinLimit = 1u << 20;

inline constexpr uint32_t kCr0Pe = 1u << 0;
inline constexpr uint32_t kCr0Nw = 1u << 29;
inline constexpr uint32_t kCr0Cd = 1u << 30;
inline constexpr uint16_t kFlagIf = 1u << 9;
inline constexpr uint16_t kFlagsReserved = 0x0002;  // FLAGS bit 1 always reads 1
inline constexpr uint16_t kPortSystemControlB = 0x61;
inline constexpr uint8_t kRefreshBit = 1u << 4;  // port 0x61: the refresh toggle

// The bits an access of width 1, 2 or 4 bytes carries.
constexpr uint32_t width_mask(unsigned width) {
    return width >= 4 ? 0xFFFFFFFF : (1u << (8 * width)) - 1;
}

// What ends a program's polling of a byte (Machine::poll_load8).
struct PollEnd {
    uint8_t mask;  // the byte's bits in mask are want
    uint8_t want;
    uint8_t stop;           // a bit of stop is set in the byte
    uint32_t toggle_limit;  // so many changes of the refresh bit are counted
};

struct MachineConfig {
    std::string board = "quarl";
    std::string chip;                  // empty: the board's default
    uint16_t window_segment = 0xD000;  // a card's jumpered window
    Faults faults;
    uint32_t power_on_ms = 8 * 3600 * 1000;  // the real-time clock's time of day at power-on
};

// The emulated machine stopped as the real one would: a privileged
// instruction in virtual-8086 mode, an interrupt taken while the BIOS area
// showed the flash instead of the shadowed firmware, a program spinning on a
// cached line, or a machine left unlike the one DOS runs on.
class Crash : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by the first access that finds the clock at the run's deadline.
struct PastDeadline {};

// The power failed: the machine stopped at once, with the chip left as its
// interrupted operation leaves it.
class PowerCut : public std::runtime_error {
public:
    PowerCut(uint64_t at_ns, uint64_t flash_writes, PowerLoss loss)
        : std::runtime_error("the power failed"),
          at_ns(at_ns),
          flash_writes(flash_writes),
          loss(std::move(loss)) {}
    uint64_t at_ns;
    uint64_t flash_writes;  // write accesses to the chip before the cut, the last included
    PowerLoss loss;
};

struct Stats {
    uint64_t port_accesses = 0;
    uint64_t config_accesses = 0;
    uint64_t ram_accesses = 0;
    uint64_t window_reads = 0;   // CPU loads from C8000-FFFFF
    uint64_t window_writes = 0;  // CPU stores to C8000-FFFFF
    uint64_t flash_reads = 0;    // accesses that reached the chip
    uint64_t flash_writes = 0;
};

class Machine {
public:
    // Throws std::invalid_argument for an unknown board or chip, or an image
    // whose size is not the chip's.  The image must outlive the machine.
    Machine(const MachineConfig& config, FlashImage& image);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- CPU, as the system's seam reaches it ----
    // The accesses are inline below: each is tens of millions in a run.
    uint8_t in8(uint16_t port) { return static_cast<uint8_t>(port_in(port, 1)); }
    uint16_t in16(uint16_t port) { return static_cast<uint16_t>(port_in(port, 2)); }
    uint32_t in32(uint16_t port) { return port_in(port, 4); }
    // Reads `port` a byte at a time until its bits in `mask` are no longer
    // `last`; those bits.  Quiet reads of the refresh bit up to its next turn
    // or the next timed event are answered in one step, with the counts and
    // the time that reading them one by one would give.
    uint8_t in8_until_change(uint16_t port, uint8_t mask, uint8_t last);
    // The polling of a byte at `phys` that was last read as `status`: turn by
    // turn a read of the refresh bit, whose changes from `reference` count in
    // `toggles`, and a read of the byte, until `end`; the last byte read.
    // Turns in which a 29F0x0's status can show nothing but its toggle bit
    // and no timed event comes are answered in one step, with the counts and
    // the time that taking them one by one would give.
    uint8_t poll_load8(uint32_t phys, uint8_t status, const PollEnd& end, uint8_t& reference,
                       uint32_t& toggles);
    void out8(uint16_t port, uint8_t value) { port_out(port, 1, value); }
    void out16(uint16_t port, uint16_t value) { port_out(port, 2, value); }
    void out32(uint16_t port, uint32_t value) { port_out(port, 4, value); }
    // A read of the refresh bit that reaches no timed event and is not
    // traced: its result and effects depend on the clock alone, not on the
    // interrupt flag or anything else of the CPU's.
    bool quiet_port_read(uint16_t port) const {
        return port == kPortSystemControlB && quiet_for(kPortAccessNs);
    }
    uint32_t read_cr0();             // Crash in V86
    void write_cr0(uint32_t value);  // Crash in V86
    void wbinvd();                   // Crash in V86
    uint16_t smsw() const;           // PE set in V86
    uint16_t save_flags() const {
        return static_cast<uint16_t>(kFlagsReserved | (interrupt_flag_ ? kFlagIf : 0));
    }
    // The Morva's gate around every flash store saves, masks and restores
    // the flag while it is clear already: inline, and nothing to do then.
    void restore_flags(uint16_t flags) { set_interrupt_flag((flags & kFlagIf) != 0); }
    void cli() { set_interrupt_flag(false); }
    void sti() { set_interrupt_flag(true); }
    // PCI BIOS find-device: true (carry clear) when found.
    bool pci_find_device(uint16_t vendor, uint16_t device, uint16_t index, uint8_t& bus,
                         uint8_t& devfn);
    // DOS reaches the BIOS's disk services for its files (and for console
    // output to a file) and its timer services for the clock.  Their code is
    // not there while the BIOS area shows the flash: Crash, naming the call.
    bool bios_area_shows_flash() const { return strict_bracket_ && window_flash_; }
    void call_bios(std::string_view caller, std::string_view service);

    // ---- Memory, physical addresses (wrapped to 20 bits) ----
    uint8_t load8(uint32_t phys);
    // The first of `count` loads at phys, phys + 1, ... that the flash window
    // answers from the chip's array with nothing else to see (no trace, no
    // timed event, no side effect of the read), copied to dst with the counts
    // and the time that loading them one by one would give; how many.
    size_t load_window_run(uint32_t phys, uint8_t* dst, size_t count);
    void store(uint32_t phys, unsigned width, uint32_t value);  // width 1, 2, 4
    // Bulk copies for file I/O and tests; costed as RAM accesses.
    void write_memory(uint32_t phys, const uint8_t* src, size_t count);
    void read_memory(uint32_t phys, uint8_t* dst, size_t count);
    // Conventional memory as the CPU's own loads and stores reach it: from
    // its cache, within the time of its instructions, so neither costed nor
    // counted here (the code's cost model charges them).
    uint8_t* cpu_ram() { return ram_.data(); }

    // ---- State, for the launcher and tests (no cost, no trace) ----
    Clock& clock() { return clock_; }
    // The moment by which the run is to end (none unless set): a timed event
    // like the timer's, so no access answered in one step runs past it, and
    // the access that reaches it throws PastDeadline.
    void set_deadline_ns(uint64_t ns);
    uint64_t deadline_ns() const { return deadline_ns_; }
    bool past_deadline() const { return clock_.now_ns() >= deadline_ns_; }
    // The real-time clock: the time of day at power-on, run on by the clock.
    uint64_t time_of_day_ms() const;
    const Stats& stats() const { return stats_; }
    Trace& trace() { return trace_; }
    PciBus& pci() { return pci_; }
    PortBus& ports() { return ports_; }
    Board& board() { return *board_; }
    FlashChip& chip() { return *chip_; }
    const Faults& faults() const { return faults_; }
    Disk& disk() { return disk_; }  // the disk of the system's own files
    uint32_t cr0() const { return cr0_; }
    void set_cr0(uint32_t value);  // as a test finds the CPU; no cost, no trace
    bool interrupts_enabled() const { return interrupt_flag_; }
    uint64_t cache_flushes() const { return cache_flushes_; }
    bool window_shows_flash() const { return window_flash_; }
    uint32_t window_base() const { return window_base_; }
    uint32_t window_size() const { return window_size_; }
    // Flash accesses a board made while the cache was on or interrupts were
    // enabled: each a mistake that could corrupt the flash on a real board.
    const std::vector<std::string>& violations() const { return violations_; }
    uint64_t violation_count() const { return violation_count_; }
    const BiosCache& cache() const { return cache_; }
    // The chip's contents at power-on, kept when the power is to fail, so
    // that what the cut left can be judged against them.
    const std::vector<uint8_t>& flash_at_power_on() const { return flash_at_power_on_; }

    // ---- After the system exits ----
    // DOS goes on: the next timer tick and a BIOS call run from F0000h.
    // Throws Crash, naming what differs, unless interrupts are enabled and the
    // chipset, the page ports' other bits and the BIOS area are as at power-on.
    void after_exit();

    // ---- For boards ----
    // Where the flash window is, whether it shows the chip (else what lies
    // beneath: shadow RAM in the BIOS area, nothing elsewhere), and the chip
    // address of its first byte.  Call whenever a register that decides it
    // changes.  On a motherboard, flash accesses must be made with the cache
    // off and interrupts masked.
    void route_window(uint32_t base, uint32_t size, bool shows_flash, uint32_t chip_base);
    void flash_write(uint32_t chip_address, uint8_t value);  // chip address aliased to its size
    uint8_t flash_read(uint32_t chip_address);
    void record(EventKind kind, unsigned width, uint32_t address, uint32_t value);
    // An SMI source that fires every kSmiPeriodNs while on; CLI does not mask it.
    void set_smi_source(bool on);

private:
    struct Internals;  // the machine's own port devices: configuration mechanism #1

    // The common case of each access is inline and calls nothing; the rest
    // (another port's device, memory outside RAM and the flash window, the
    // cache, a timer tick or SMI, a trace, a violation) takes the general
    // path out of line.
    // An access of `ns` that reaches no timed event; and one that is not traced either.
    bool before_event(uint64_t ns) const { return clock_.now_ns() + ns < next_event_ns_; }
    bool quiet_for(uint64_t ns) const { return !trace_.active() && before_event(ns); }
    uint32_t port_in(uint16_t port, unsigned width);
    uint32_t port_in_general(uint16_t port, unsigned width);
    uint8_t in8_until_change_general(uint16_t port, uint8_t mask, uint8_t last);
    uint32_t steady_turns(uint32_t phys, const PollEnd& end, uint8_t& reference, uint32_t& toggles);
    void port_out(uint16_t port, unsigned width, uint32_t value);
    uint32_t refresh_toggle();
    uint8_t load_general(uint32_t phys);
    uint8_t chip_read(uint32_t chip_address);
    void chip_write(uint32_t chip_address, uint8_t value);
    void store_above_ram(uint32_t phys, unsigned width, uint32_t value);
    void upper_store(uint32_t phys, unsigned width, uint32_t value);
    void flash_write_watched(uint32_t chip_address, uint8_t value);
    [[noreturn]] void power_cut(uint64_t at_ns);
    void schedule_events();
    void watch_flash(EventKind access, uint32_t chip_address, uint8_t value);
    // Out of line, so that the untraced paths that could record need no frame.
    [[gnu::noinline, gnu::cold]] void record_event(EventKind kind, unsigned width, uint32_t address,
                                                   uint32_t value);
    uint8_t bus_load(uint32_t phys);
    void bus_store(uint32_t phys, unsigned width, uint32_t value);
    uint8_t cached_load(uint32_t phys);
    bool cached_store(uint32_t phys, unsigned width, uint32_t value);
    BiosCache::Line& fill_line(uint32_t phys, uint8_t (Machine::*read)(uint32_t));
    void write_back(const BiosCache::Line& line);
    void count_cache_hit(uint32_t phys);
    void update_cache_engaged();
    std::vector<uint8_t> bios_view();
    uint8_t bus_view(uint32_t phys);
    uint8_t chip_peek(uint32_t chip_address);
    void run_bios(uint32_t entry, uint32_t length);
    std::vector<StateValue> state() const;
    void tick(uint64_t ns);
    void events();
    void timer_interrupt();
    void take_timer_interrupt();
    void system_management_interrupt();
    void set_interrupt_flag(bool on) {
        // Setting the flag as it is changes nothing that could be seen unless
        // a trace records it.
        if (on != interrupt_flag_ || trace_.active()) [[unlikely]] {
            change_interrupt_flag(on);
        }
    }
    void change_interrupt_flag(bool on);
    void settle_bracket();
    void settle_fast_window();
    void record_violation(EventKind access, uint32_t chip_address, uint8_t value);
    void require_real_mode(const char* instruction) const;

    Clock clock_;
    Stats stats_;
    Trace trace_;
    PortBus ports_;
    PciBus pci_;
    Faults faults_;
    Disk disk_;
    uint32_t power_on_ms_;
    std::unique_ptr<Board> board_;
    bool board_passes_bytes_ = false;  // Board::passes_byte_stores()
    std::unique_ptr<FlashChip> chip_;
    // chip_ when it is a 29F0x0, whose status the programmers poll millions
    // of times: its accesses are then direct calls, inline.
    Amd29F0x0* sector_erase_chip_ = nullptr;
    std::unique_ptr<Internals> internals_;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> shadow_;
    std::vector<std::string> violations_;
    uint32_t cr0_ = 0;
    bool interrupt_flag_ = true;
    uint64_t cache_flushes_ = 0;
    uint64_t next_timer_ns_ = kTimerTickNs;
    uint64_t next_smi_ns_ = UINT64_MAX;
    uint64_t deadline_ns_ = UINT64_MAX;
    uint64_t next_event_ns_ = kTimerTickNs;
    uint64_t power_off_ns_ = UINT64_MAX;
    // Writes to the chip from this count on take the watched path, whose
    // last one before the cut is the power-off fault's.
    uint64_t watched_writes_from_ = UINT64_MAX;
    // Port 0x61's refresh bit until refresh_turn_ns_: the delays read it
    // millions of times, and most reads need no division.
    uint32_t refresh_bit_ = 0;
    uint64_t refresh_turn_ns_ = 0;
    BiosCache cache_;
    bool cache_engaged_ = true;  // fills allowed or lines held: BIOS-area accesses ask the cache
    uint64_t spin_mark_ = 0;     // bus accesses counted when the run of cache hits began
    uint64_t spin_hits_ = 0;
    std::vector<uint8_t> bios_at_power_on_;
    std::vector<uint8_t> flash_at_power_on_;
    std::vector<StateValue> state_at_power_on_;
    uint32_t window_base_ = 0;
    uint32_t window_size_ = 0;
    // window_size_ while the window shows the flash, the bracket is closed and
    // the cache is out of the way, else 0: how far the fast paths reach.
    uint32_t fast_window_size_ = 0;
    bool window_flash_ = false;
    uint32_t window_chip_base_ = 0;
    uint32_t chip_mask_ = 0;
    bool strict_bracket_ = false;  // a motherboard: cache off and IF clear for flash
    bool bracket_open_ = false;    // strict, and the cache on or IF set: flash is off limits
    bool timer_pending_ = false;   // a tick came while IF was clear; taken at the next sti
    uint64_t violation_count_ = 0;
};

inline void Machine::tick(uint64_t ns) {
    clock_.advance(ns);
    if (clock_.now_ns() >= next_event_ns_) [[unlikely]] {
        events();
    }
}

inline void Machine::record(EventKind kind, unsigned width, uint32_t address, uint32_t value) {
    if (trace_.active()) [[unlikely]] {
        record_event(kind, width, address, value);
    }
}

inline uint32_t Machine::refresh_toggle() {
    const uint64_t now = clock_.now_ns();
    if (now >= refresh_turn_ns_) [[unlikely]] {
        const uint64_t halves = now / kRefreshToggleNs;
        refresh_bit_ = (halves & 1) != 0 ? kRefreshBit : 0;
        refresh_turn_ns_ = (halves + 1) * kRefreshToggleNs;
    }
    return refresh_bit_;
}

// The delays' own case, a call each turn of the refresh bit: it waits for
// that turn, whose time the bit's last read left in refresh_turn_ns_, and
// no event comes first.  The read that ends at the turn or after it sees
// the next half.
inline uint8_t Machine::in8_until_change(uint16_t port, uint8_t mask, uint8_t last) {
    const uint64_t now = clock_.now_ns();
    if (port == kPortSystemControlB && (mask & kRefreshBit) != 0 && (refresh_bit_ & mask) == last &&
        now + kPortAccessNs < refresh_turn_ns_ && !trace_.active()) [[likely]] {
        const uint64_t reads = (refresh_turn_ns_ - now + kPortAccessNs - 1) / kPortAccessNs;
        if (now + reads * kPortAccessNs < next_event_ns_) [[likely]] {
            stats_.port_accesses += reads;
            clock_.advance(reads * kPortAccessNs);
            refresh_bit_ ^= kRefreshBit;
            refresh_turn_ns_ += kRefreshToggleNs;
            return static_cast<uint8_t>(refresh_bit_ & mask);
        }
    }
    return in8_until_change_general(port, mask, last);
}

// Port 0x61 is the machine's own, and the one the delays spin on.
inline uint32_t Machine::port_in(uint16_t port, unsigned width) {
    if (quiet_port_read(port)) [[likely]] {
        ++stats_.port_accesses;
        clock_.advance(kPortAccessNs);
        return refresh_toggle();
    }
    return port_in_general(port, width);
}

inline void Machine::port_out(uint16_t port, unsigned width, uint32_t value) {
    ++stats_.port_accesses;
    tick(kPortAccessNs);
    value &= width_mask(width);
    record(EventKind::kPortWrite, width, port, value);
    if (PortDevice* device = ports_.device_at(port)) {
        device->port_write(port, width, value);
    }
}

inline uint8_t Machine::load8(uint32_t phys) {
    phys &= kAddressMask;
    if (phys < kRamTop && before_event(kRamAccessNs)) {
        ++stats_.ram_accesses;
        clock_.advance(kRamAccessNs);
        return ram_[phys];
    }
    const uint32_t offset = phys - window_base_;
    if (offset < fast_window_size_ && quiet_for(kWindowAccessNs)) [[likely]] {
        clock_.advance(kWindowAccessNs);
        ++stats_.window_reads;
        ++stats_.flash_reads;
        return chip_read((window_chip_base_ + offset) & chip_mask_);
    }
    return load_general(phys);
}

inline void Machine::store(uint32_t phys, unsigned width, uint32_t value) {
    phys &= kAddressMask;
    if (phys + width <= kRamTop) {
        ++stats_.ram_accesses;
        tick(kRamAccessNs);
        for (unsigned i = 0; i < width; ++i) {
            ram_[phys + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return;
    }
    const uint32_t offset = phys - window_base_;
    if (offset < fast_window_size_ && quiet_for(kWindowAccessNs)) [[likely]] {
        clock_.advance(kWindowAccessNs);
        ++stats_.window_writes;
        if (width == 1 && board_passes_bytes_) {
            flash_write(window_chip_base_ + offset, static_cast<uint8_t>(value));
        } else {
            board_->window_store(offset, width, value & width_mask(width));
        }
        return;
    }
    store_above_ram(phys, width, value);
}

inline uint8_t Machine::chip_read(uint32_t chip_address) {
    return sector_erase_chip_ != nullptr ? sector_erase_chip_->read(chip_address)
                                         : chip_->read(chip_address);
}

inline void Machine::chip_write(uint32_t chip_address, uint8_t value) {
    if (sector_erase_chip_ != nullptr) {
        sector_erase_chip_->write(chip_address, value);
    } else {
        chip_->write(chip_address, value);
    }
}

// What the bus shows at phys without a cycle's cost: for the BIOS's own
// code and the checks after exit.
inline uint8_t Machine::bus_view(uint32_t phys) {
    const uint32_t offset = phys - window_base_;
    if (window_flash_ && offset < window_size_) {
        return chip_peek((window_chip_base_ + offset) & chip_mask_);
    }
    return phys >= kBiosBase ? shadow_[phys - kBiosBase] : 0xFF;
}

// A read of the chip, straight from a 29F0x0's array while a read shows it.
inline uint8_t Machine::chip_peek(uint32_t chip_address) {
    const uint8_t* array =
        sector_erase_chip_ != nullptr ? sector_erase_chip_->array_view() : nullptr;
    return array != nullptr ? array[chip_address] : chip_->read(chip_address);
}

inline void Machine::flash_write(uint32_t chip_address, uint8_t value) {
    if (bracket_open_ || trace_.active() || stats_.flash_writes >= watched_writes_from_)
        [[unlikely]] {
        flash_write_watched(chip_address, value);
        return;
    }
    ++stats_.flash_writes;
    chip_write(chip_address & chip_mask_, value);
}

}  // namespace sim
