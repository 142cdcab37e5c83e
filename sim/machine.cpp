/*
 * Emulates the PC around the flash chip: ports, memory, the cache over the BIOS area, CPU flags
 * and timed interrupts. Memory accesses above RAM pass through the cache, when it is engaged, to
 * the bus and from there to the chip, the board or the shadow copy. CR0, the interrupt flag and
 * the window's route feed derived fields that choose between general and batched paths, so they
 * are changed through the methods that recompute those fields. A mistake by the emulated system
 * throws Crash, and after_exit compares the machine with snapshots taken by the constructor.
 */
#include "sim/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kCr0PowerOn = 0x00000010;  // ET set; real mode, cache on
constexpr uint16_t kPortConfigAddress = 0xCF8;
constexpr uint16_t kPortConfigData = 0xCFC;
constexpr uint32_t kConfigEnable = 0x80000000;
// Violations beyond this number are folded into one closing line.
constexpr uint64_t kMaxViolationLines = 20;

// The BIOS code the machine runs by itself: the timer tick's handler
// (F000:FEA5) and the PCI BIOS entry (F000:FE6E), each a few lines long.
constexpr uint32_t kTimerHandler = 0xFFEA5;
constexpr uint32_t kPciBiosEntry = 0xFFE6E;
constexpr uint32_t kHandlerLength = 0x30;

std::string hex(uint32_t value, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

// What the BIOS area shows on a machine whose flash is not behind it: firmware
// that is not the chip's, so a system that reads the wrong window sees it.
void fill_foreign_bios(std::vector<uint8_t>& shadow) {
    for (uint32_t i = 0; i < shadow.size(); ++i) {
        // The shifts bind tighter than the exclusive or, so the product's top byte is mixed with i
        // / 512.
        shadow[i] = static_cast<uint8_t>((i * 2654435761u) >> 24 ^ i >> 9);
    }
}

}  // namespace

// Holds the PCI configuration ports. They keep references to the Machine and to the address latch,
// so neither object may move once this is built.
struct Machine::Internals {
    // 0xCF8: the configuration address.  Only 32-bit accesses reach it; narrower
    // ones pass to the ISA bus, where nothing answers.
    struct ConfigAddressPort final : PortDevice {
        uint32_t port_read(uint16_t, unsigned width) override {
            return width == 4 ? latch : width_mask(width);
        }
        void port_write(uint16_t, unsigned width, uint32_t value) override {
            if (width == 4) {
                latch = value;
            }
        }
        uint32_t latch = 0;
    };

    // 0xCFC-0xCFF: the bytes of the configuration dword the address selects.
    struct ConfigDataPort final : PortDevice {
        ConfigDataPort(Machine& machine, const uint32_t& latch) : machine(machine), latch(latch) {}

        uint32_t port_read(uint16_t port, unsigned width) override {
            // With the enable bit clear, the access is not counted or recorded as a configuration
            // access.
            if ((latch & kConfigEnable) == 0) {
                return width_mask(width);
            }
            const uint8_t index = first_register(port);
            PciFunction* function = machine.pci_.find(pfa());
            uint32_t value = 0;
            for (unsigned i = 0; i < width; ++i) {
                // A function that does not exist reads as FF in each byte, so a 16-bit probe of
                // its vendor register gives FFFFh.
                const uint8_t byte = function != nullptr
                                         ? function->config_read(static_cast<uint8_t>(index + i))
                                         : 0xFF;
                value |= uint32_t{byte} << (8 * i);
            }
            ++machine.stats_.config_accesses;
            machine.record(EventKind::kConfigRead, width, uint32_t{pfa()} << 8 | index, value);
            return value;
        }

        void port_write(uint16_t port, unsigned width, uint32_t value) override {
            if ((latch & kConfigEnable) == 0) {
                return;
            }
            const uint8_t index = first_register(port);
            // Counted and recorded even when no function is there to take the bytes.
            ++machine.stats_.config_accesses;
            machine.record(EventKind::kConfigWrite, width, uint32_t{pfa()} << 8 | index, value);
            if (PciFunction* function = machine.pci_.find(pfa())) {
                for (unsigned i = 0; i < width; ++i) {
                    function->config_write(static_cast<uint8_t>(index + i),
                                           static_cast<uint8_t>(value >> (8 * i)));
                }
            }
        }

        uint16_t pfa() const { return static_cast<uint16_t>(latch >> 8); }
        uint8_t first_register(uint16_t port) const {
            // With 80003840h latched, pfa() is 0038h (bus 0, device 7, function 0) and an access
            // at port CFEh starts at register 42h.
            return static_cast<uint8_t>((latch & 0xFC) + (port - kPortConfigData));
        }

        Machine& machine;
        const uint32_t& latch;
    };

    explicit Internals(Machine& machine) : config_data(machine, config_address.latch) {}

    void claim(PortBus& ports) {
        ports.claim(kPortConfigAddress, &config_address);
        for (uint16_t port = kPortConfigData; port < kPortConfigData + 4; ++port) {
            ports.claim(port, &config_data);
        }
    }

    ConfigAddressPort config_address;
    ConfigDataPort config_data;
};

// Builds the board, then the chip, and takes the power-on snapshots last. Throws
// std::invalid_argument for an unknown board or chip, or for an image whose size differs from the
// chip's.
Machine::Machine(const MachineConfig& config, FlashImage& image)
    : faults_(config.faults),
      disk_(config.faults.disk),
      power_on_ms_(config.power_on_ms),
      internals_(std::make_unique<Internals>(*this)),
      ram_(kRamTop, 0),
      shadow_(kBiosSize, 0),
      cr0_(kCr0PowerOn) {
    board_ = make_board(config.board, faults_, config.window_segment);
    if (!board_) {
        throw std::invalid_argument("unknown board '" + config.board + "'");
    }
    board_passes_bytes_ = board_->passes_byte_stores();
    const std::string chip_name =
        config.chip.empty() ? std::string(board_->info().default_chip) : config.chip;
    const ChipInfo* chip_info = find_chip(chip_name);
    if (chip_info == nullptr) {
        throw std::invalid_argument("unknown chip '" + chip_name + "'");
    }
    if (image.size() != chip_info->size) {
        throw std::invalid_argument("flash file holds " + std::to_string(image.size()) +
                                    " bytes; an " + chip_name + " holds " +
                                    std::to_string(chip_info->size));
    }
    chip_ = make_chip(*chip_info, image, clock_, faults_.chip);
    // Null for other kinds of chip, in which case steady_turns declines and polls go one turn at a
    // time.
    sector_erase_chip_ = dynamic_cast<Amd29F0x0*>(chip_.get());
    // A 128 KB chip gives the mask 1FFFFh, so higher addresses wrap round inside it.
    chip_mask_ = chip_info->size - 1;  // chip sizes are powers of two
    // Only boards that are not cards require the cache and interrupts to be off around flash
    // accesses.
    strict_bracket_ = !board_->info().is_card;
    settle_bracket();
    internals_->claim(ports_);
    board_->attach(*this);

    // The firmware the BIOS copied to shadow RAM at power-on.
    if (window_size_ != 0 && window_base_ == kBiosBase) {
        for (uint32_t i = 0; i < kBiosSize; ++i) {
            // The mask makes a chip smaller than the BIOS area repeat through it.
            shadow_[i] = chip_peek((window_chip_base_ + i) & chip_mask_);
        }
    } else {
        fill_foreign_bios(shadow_);
    }
    // Both snapshots need the shadow filled and the board attached, because after_exit treats them
    // as the state to be restored.
    bios_at_power_on_ = bios_view();
    state_at_power_on_ = state();
    if (faults_.power_off()) {
        flash_at_power_on_.assign(image.data(), image.data() + image.size());
    }
    if (faults_.power_off_write != 0) {
        // For a cut at write 1500 the mark is 1499, the count before that write is added.
        watched_writes_from_ = faults_.power_off_write - 1;
    }
    if (faults_.power_off_us != 0) {
        power_off_ns_ = faults_.power_off_us * 1000;
        schedule_events();
    }
}

Machine::~Machine() = default;

// ---- Time ----

void Machine::events() {
    // One reading of the clock serves all the tests, so events due together are taken in this
    // order: power cut, deadline, timer tick, SMI.
    const uint64_t now = clock_.now_ns();
    if (now >= power_off_ns_) {
        // Passes the moment the power was due to fail, which may lie before the end of the access
        // that brought the clock here.
        power_cut(power_off_ns_);
    }
    if (now >= deadline_ns_) {
        throw PastDeadline{};
    }
    if (now >= next_timer_ns_) {
        timer_interrupt();
    }
    if (now >= next_smi_ns_) {
        // Counted from now and not from the due time, so several periods that pass in one long
        // step give a single interrupt.
        next_smi_ns_ = now + kSmiPeriodNs;
        system_management_interrupt();
    }
    // Comes last, because the branches above move their own due times.
    schedule_events();
}

void Machine::set_deadline_ns(uint64_t ns) {
    deadline_ns_ = ns;
    schedule_events();
}

void Machine::schedule_events() {
    // Must be refreshed whenever one of the four times changes, since the batched paths look only
    // at this minimum. UINT64_MAX marks an SMI source that is off.
    next_event_ns_ = std::min({next_timer_ns_, next_smi_ns_, power_off_ns_, deadline_ns_});
}

// Nothing more happens on the machine: the exception unwinds the run.
void Machine::power_cut(uint64_t at_ns) {
    throw PowerCut(at_ns, stats_.flash_writes, chip_->power_off(at_ns));
}

void Machine::set_smi_source(bool on) {
    // Asking for the state already in force leaves a running period undisturbed.
    if (on == (next_smi_ns_ != UINT64_MAX)) {
        return;
    }
    next_smi_ns_ = on ? clock_.now_ns() + kSmiPeriodNs : UINT64_MAX;
    schedule_events();
}

void Machine::system_management_interrupt() {
    if (strict_bracket_ && window_flash_) {
        throw Crash(
            "system management interrupt taken while the BIOS area showed the flash: the SMI "
            "handler's code was not there");
    }
}

void Machine::timer_interrupt() {
    // The next multiple of the tick period strictly after now. Ticks passed over in one long step
    // are dropped, but the phase does not drift.
    next_timer_ns_ = (clock_.now_ns() / kTimerTickNs + 1) * kTimerTickNs;
    if (interrupt_flag_) {
        take_timer_interrupt();
    } else {
        // A single flag, so further ticks that come while interrupts are masked merge into this
        // one.
        timer_pending_ = true;
    }
}

// Serves ticks taken at once, those held until interrupts are enabled, and the final one that
// after_exit forces.
void Machine::take_timer_interrupt() {
    if (strict_bracket_ && window_flash_) {
        throw Crash("timer interrupt taken while the BIOS area showed the flash");
    }
    run_bios(kTimerHandler, kHandlerLength);
}

// The BIOS's own code runs through the cache like any other: while the
// cache is on its lines fill with what the BIOS area shows.
void Machine::run_bios(uint32_t entry, uint32_t length) {
    if ((cr0_ & kCr0Cd) != 0) {
        return;
    }
    // The timer handler at FFEA5h, 30h bytes long, ends before FFED5h and so touches four 16-byte
    // lines, from FFEA0h to FFED0h.
    for (uint32_t phys = entry & ~(BiosCache::kLineSize - 1); phys < entry + length;
         phys += BiosCache::kLineSize) {
        // A line already held keeps its bytes, even if the area has since come to show something
        // else.
        if (cache_.find(phys) == nullptr) {
            fill_line(phys, &Machine::bus_view);
        }
    }
}

// Takes a way for phys, writing back the dirty line it held, and fills it
// through `read`.
BiosCache::Line& Machine::fill_line(uint32_t phys, uint8_t (Machine::*read)(uint32_t)) {
    BiosCache::Line& line = cache_.victim(phys);
    if (line.valid && line.dirty) {
        // Must precede the fill, which gives the line a new address; write_back stores to the old
        // one.
        write_back(line);
    }
    cache_.fill(line, phys);
    for (uint32_t i = 0; i < BiosCache::kLineSize; ++i) {
        line.data[i] = (this->*read)(line.address + i);
    }
    update_cache_engaged();
    return line;
}

// ---- Ports ----

uint32_t Machine::port_in_general(uint16_t port, unsigned width) {
    ++stats_.port_accesses;
    // Time advances before the value is taken, so the refresh bit is that of the moment the access
    // ends.
    tick(kPortAccessNs);
    PortDevice* device = ports_.device_at(port);
    // Port 61h is answered from the clock ahead of any device, and an unclaimed port reads as all
    // ones.
    const uint32_t value = port == kPortSystemControlB ? refresh_toggle()
                           : device != nullptr ? device->port_read(port, width) & width_mask(width)
                                               : width_mask(width);
    record(EventKind::kPortRead, width, port, value);
    return value;
}

// Reads the port until its masked bits differ from last and returns them. Runs of quiet reads are
// taken in one step, but cost the same count and time as single reads.
uint8_t Machine::in8_until_change_general(uint16_t port, uint8_t mask, uint8_t last) {
    for (;;) {
        if (!quiet_port_read(port)) {
            const auto value = static_cast<uint8_t>(port_in_general(port, 1) & mask);
            if (value != last) {
                return value;
            }
            continue;
        }
        // Read k of a run from now ends at now + k us and sees the bit of that
        // moment; all reads that end before the next event are quiet.
        const uint64_t now = clock_.now_ns();
        // Counts reads that end strictly before the event: 5,500 ns away allows 5, but 5,000 ns
        // allows only 4, and the fifth goes through the general path.
        const uint64_t quiet_reads = (next_event_ns_ - now - 1) / kPortAccessNs;
        const uint64_t halves = (now + kPortAccessNs) / kRefreshToggleNs;
        uint64_t reads = quiet_reads;
        if (((halves & 1) != 0 ? kRefreshBit & mask : 0) != last) {
            // The first read already shows a change, so one is enough.
            reads = 1;
        } else if ((mask & kRefreshBit) != 0) {
            const uint64_t turn = (halves + 1) * kRefreshToggleNs;
            // Rounds up to the first read that ends at or after the turn: from time 0 the turn is
            // at 15,000 ns, which takes 15 reads.
            reads = std::min(quiet_reads, (turn - now + kPortAccessNs - 1) / kPortAccessNs);
        }
        stats_.port_accesses += reads;
        clock_.advance(reads * kPortAccessNs);
        const auto value = static_cast<uint8_t>(refresh_toggle() & mask);
        if (value != last) {
            return value;
        }
    }
}

// Runs a status poll to its end: a stop bit, the wanted value under the mask, or too many refresh
// toggles. The reference bit and toggle count belong to the caller and are carried on from what it
// passes in.
uint8_t Machine::poll_load8(uint32_t phys, uint8_t status, const PollEnd& end, uint8_t& reference,
                            uint32_t& toggles) {
    while ((status & end.stop) == 0) {
        const uint32_t reads = steady_turns(phys, end, reference, toggles);
        if (reads != 0) {
            // The chip is told how many reads were skipped, because DQ6 changes from one status
            // read to the next.
            status = sector_erase_chip_->read_steady(reads);
            continue;
        }
        const auto bit = static_cast<uint8_t>(port_in(kPortSystemControlB, 1) & kRefreshBit);
        if (bit != reference) {
            reference = bit;
            ++toggles;
        }
        // Tested before the load, so a poll that runs out returns the status of the turn before.
        if (toggles >= end.toggle_limit) {
            break;
        }
        status = load8(phys);
        if (((status ^ end.want) & end.mask) == 0) {
            break;
        }
    }
    return status;
}

// Turns of a poll taken in one step: each reads the refresh bit, then a
// 29F0x0's status that shows only DQ6 changing, and none meets an event, the
// end of the chip's steady time or the poll's toggle limit.  Their port and
// window reads are counted and timed here; 0 when no turn can be so taken.
uint32_t Machine::steady_turns(uint32_t phys, const PollEnd& end, uint8_t& reference,
                               uint32_t& toggles) {
    constexpr uint64_t kTurnNs = kPortAccessNs + kWindowAccessNs;
    constexpr uint8_t kToggleBit = 0x40;  // DQ6
    phys &= kAddressMask;
    // An address below the window wraps to a huge unsigned offset and fails the size test.
    const uint32_t offset = phys - window_base_;
    // A batch would leave single events out of a trace, and a poll that looks at DQ6 could end on
    // any read, so both take single turns.
    if (sector_erase_chip_ == nullptr || phys < kRamTop || offset >= fast_window_size_ ||
        trace_.active() || ((end.mask | end.stop) & kToggleBit) != 0) {
        return 0;
    }
    const uint32_t chip_address = (window_chip_base_ + offset) & chip_mask_;
    const uint8_t bits = sector_erase_chip_->steady_bits();
    const uint64_t steady = sector_erase_chip_->steady_until_ns(chip_address);
    // A status that would end the poll has to be met in the ordinary loop, which does the ending.
    if (((bits ^ end.want) & end.mask) == 0 || (bits & end.stop) != 0) {
        return 0;
    }
    // Turn j ends at now + j turns; its port read a window access earlier.
    const uint64_t now = clock_.now_ns();
    const uint64_t until = std::min(next_event_ns_, steady);
    if (until <= now + kTurnNs) {
        return 0;
    }
    // A turn takes 1,720 ns, so a limit 10,000 ns away allows 5 turns, the last ending at 8,600
    // ns.
    uint64_t turns = (until - now - 1) / kTurnNs;
    const auto half = [&](uint64_t j) {
        // The refresh half period in which turn j reads the port. From now = 0, turn 9 reads at
        // 14,760 ns, in half 0, and turn 10 at 16,480 ns, in half 1.
        return (now + j * kTurnNs - kWindowAccessNs) / kRefreshToggleNs;
    };
    const uint64_t first = (half(1) & 1) != 0 ? kRefreshBit : 0;
    // The bit may have changed since the caller last saw it, and that change counts toward the
    // limit too.
    const uint64_t first_change = first != reference ? 1 : 0;
    if (toggles + first_change >= end.toggle_limit) {
        return 0;
    }
    // The last turn's port read must leave the count below the limit.
    const uint64_t halves_left = end.toggle_limit - toggles - first_change - 1;
    const uint64_t last_half = half(1) + halves_left;
    // Finds the last turn whose port read still falls in last_half. With now = 0 and last_half =
    // 0, (15000 + 720 - 1) / 1720 gives 9, in keeping with the read at 14,760 ns.
    turns =
        std::min(turns, ((last_half + 1) * kRefreshToggleNs + kWindowAccessNs - now - 1) / kTurnNs);
    stats_.port_accesses += turns;
    stats_.window_reads += turns;
    stats_.flash_reads += turns;
    clock_.advance(turns * kTurnNs);
    // A turn is shorter than a half period, so no change falls unseen between two reads and the
    // difference of the halves counts them exactly.
    toggles += static_cast<uint32_t>(first_change + half(turns) - half(1));
    reference = (half(turns) & 1) != 0 ? kRefreshBit : 0;
    return static_cast<uint32_t>(turns);
}

// ---- CPU ----

void Machine::require_real_mode(const char* instruction) const {
    if (faults_.v86) {
        throw Crash(std::string("general protection fault: ") + instruction +
                    " in virtual-8086 mode");
    }
}

uint32_t Machine::read_cr0() {
    require_real_mode("mov eax, cr0");
    return cr0_;
}

void Machine::write_cr0(uint32_t value) {
    require_real_mode("mov cr0, eax");
    set_cr0(value);
    record(EventKind::kCr0Write, 4, 0, value);
}

// CD takes part in both derived states, the bracket and the cache's engagement, so both are
// recomputed.
void Machine::set_cr0(uint32_t value) {
    cr0_ = value;
    settle_bracket();
    update_cache_engaged();
}

void Machine::wbinvd() {
    require_real_mode("wbinvd");
    ++cache_flushes_;
    record(EventKind::kCacheFlush, 0, 0, 0);
    // Dirty lines go to whatever the area shows now, so a flush while the flash is showing sends
    // them to the board as stores.
    cache_.flush([this](const BiosCache::Line& line) { write_back(line); });
    update_cache_engaged();
}

void Machine::update_cache_engaged() {
    // Setting CD alone is not enough: lines already held still hit, so the cache stays in play
    // until it is empty.
    cache_engaged_ = (cr0_ & kCr0Cd) == 0 || !cache_.empty();
    settle_fast_window();
}

uint16_t Machine::smsw() const {
    // SMSW is not privileged, so it needs no real-mode check and can reveal PE where reading CR0
    // would crash.
    return static_cast<uint16_t>(cr0_ | (faults_.v86 ? kCr0Pe : 0));
}

void Machine::change_interrupt_flag(bool on) {
    interrupt_flag_ = on;
    settle_bracket();
    record(EventKind::kInterruptFlag, 0, 0, on ? 1 : 0);
    // A tick that came while interrupts were masked is taken as soon as they are not.
    if (on && timer_pending_) {
        timer_pending_ = false;
        take_timer_interrupt();
    }
}

void Machine::call_bios(std::string_view caller, std::string_view service) {
    if (bios_area_shows_flash()) {
        throw Crash(std::string(caller) +
                    " made while the BIOS area showed the flash: the BIOS's " +
                    std::string(service) + " services were not there");
    }
}

bool Machine::pci_find_device(uint16_t vendor, uint16_t device, uint16_t index, uint8_t& bus,
                              uint8_t& devfn) {
    const PciFunction* function = pci_.find_device(vendor, device, index);
    if (function == nullptr) {
        return false;
    }
    if (strict_bracket_ && window_flash_) {
        throw Crash("PCI BIOS called while the BIOS area showed the flash");
    }
    run_bios(kPciBiosEntry, kHandlerLength);
    // The pfa has the bus in its high byte: 0038h gives bus 0 and devfn 38h.
    bus = static_cast<uint8_t>(function->pfa() >> 8);
    devfn = static_cast<uint8_t>(function->pfa());
    return true;
}

// ---- Memory ----

uint8_t Machine::load_general(uint32_t phys) {
    if (phys < kRamTop) {
        ++stats_.ram_accesses;
        tick(kRamAccessNs);
        return ram_[phys];
    }
    tick(kWindowAccessNs);
    // Nothing answers between RAM and the card area. The cycle costs time but is not counted as a
    // window read.
    if (phys < kCardAreaBase) {
        return 0xFF;
    }
    ++stats_.window_reads;
    if (cache_engaged_ && phys >= kBiosBase) [[unlikely]] {
        return cached_load(phys);
    }
    return bus_load(phys);
}

uint8_t Machine::bus_load(uint32_t phys) {
    const uint32_t offset = phys - window_base_;
    if (window_flash_ && offset < window_size_) {
        return flash_read(window_chip_base_ + offset);
    }
    // Away from the flash window the BIOS area gives the shadow copy, and the card area floats at
    // FF.
    return phys >= kBiosBase ? shadow_[phys - kBiosBase] : 0xFF;
}

// Only the BIOS area is cached: the chipsets keep the ISA card area out.
uint8_t Machine::cached_load(uint32_t phys) {
    if (BiosCache::Line* line = cache_.find(phys)) {
        // The hit is served even if the window has been rerouted since the line was filled.
        cache_.touch(*line);
        count_cache_hit(phys);
        return line->data[phys % BiosCache::kLineSize];
    }
    if ((cr0_ & kCr0Cd) != 0) {
        return bus_load(phys);  // CD stops fills, not hits
    }
    // A miss reads the whole line, so loading one byte of flash costs 16 flash reads.
    return fill_line(phys, &Machine::bus_load).data[phys % BiosCache::kLineSize];
}

// Catches a loop that waits on a cached line. Such a loop can never see the chip change, so it
// would spin for ever.
void Machine::count_cache_hit(uint32_t phys) {
    // Window reads are left out of the sum because a cache hit raises them too, which would
    // restart the count each time.
    const uint64_t bus = stats_.port_accesses + stats_.ram_accesses + stats_.flash_reads +
                         stats_.flash_writes + stats_.window_writes;
    if (bus != spin_mark_) {
        spin_mark_ = bus;
        spin_hits_ = 0;
    }
    if (++spin_hits_ == kSpinLimit) {
        throw Crash("hung: " + std::to_string(kSpinLimit) + " reads in a row of the line at " +
                    hex(phys & ~(BiosCache::kLineSize - 1), 5) +
                    " came from the cache, and none reached the bus");
    }
}

// A write hit stays in the line until it is written back; a miss goes to
// the bus without filling.
bool Machine::cached_store(uint32_t phys, unsigned width, uint32_t value) {
    BiosCache::Line* line = cache_.find(phys);
    // The loop below stays within one line, so a store that crosses the line's end is left to the
    // bus.
    if (line == nullptr || phys % BiosCache::kLineSize + width > BiosCache::kLineSize) {
        return false;
    }
    for (unsigned i = 0; i < width; ++i) {
        line->data[phys % BiosCache::kLineSize + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    line->dirty = true;
    cache_.touch(*line);
    return true;
}

// A dirty line goes out as four dword stores to whatever the area shows now.
void Machine::write_back(const BiosCache::Line& line) {
    for (uint32_t i = 0; i < BiosCache::kLineSize; i += 4) {
        uint32_t dword = 0;
        std::memcpy(&dword, &line.data[i], 4);
        // Bypasses upper_store, so the cache is not consulted again and no window write is
        // counted.
        bus_store(line.address + i, 4, dword);
    }
}

// What the processor sees in the BIOS area without a bus cycle's cost: for
// the checks after exit.
std::vector<uint8_t> Machine::bios_view() {
    std::vector<uint8_t> view(kBiosSize);
    for (uint32_t line = 0; line < kBiosSize; line += BiosCache::kLineSize) {
        const BiosCache::Line* held = cache_.find(kBiosBase + line);
        for (uint32_t i = line; i < line + BiosCache::kLineSize; ++i) {
            // A held line takes precedence over the bus, so stale flash bytes left in the cache
            // show up in after_exit.
            view[i] = held != nullptr ? held->data[i - line] : bus_view(kBiosBase + i);
        }
    }
    return view;
}

void Machine::store_above_ram(uint32_t phys, unsigned width, uint32_t value) {
    if (phys < kRamTop) {
        // Straddles the top of RAM: each byte goes where its address lies.
        for (unsigned i = 0; i < width; ++i) {
            // A word stored at kRamTop - 1 puts its low byte in RAM and its high byte above it.
            store(phys + i, 1, value >> (8 * i));
        }
    } else {
        upper_store(phys, width, value & width_mask(width));
    }
}

void Machine::upper_store(uint32_t phys, unsigned width, uint32_t value) {
    tick(kWindowAccessNs);
    if (phys < kCardAreaBase) {
        return;
    }
    ++stats_.window_writes;
    record(EventKind::kWindowWrite, width, phys, value);
    // A hit keeps the store from the board until the line is written back, so a chip command sent
    // this way does not arrive when it is issued.
    if (cache_engaged_ && phys >= kBiosBase && cached_store(phys, width, value)) [[unlikely]] {
        return;
    }
    bus_store(phys, width, value);
}

void Machine::bus_store(uint32_t phys, unsigned width, uint32_t value) {
    const uint32_t offset = phys - window_base_;
    // Stores anywhere else above RAM are dropped, which makes the shadow copy read-only.
    if (window_flash_ && offset < window_size_) {
        board_->window_store(offset, width, value);
    }
}

// Copies flash bytes in one step with the counts and time of single loads. Returns how many were
// copied; 0 means the run cannot be batched here and nothing was charged.
size_t Machine::load_window_run(uint32_t phys, uint8_t* dst, size_t count) {
    phys &= kAddressMask;
    const uint32_t offset = phys - window_base_;
    const uint8_t* array = chip_->array_view();
    const uint64_t now = clock_.now_ns();
    if (array == nullptr || offset >= fast_window_size_ || trace_.active() ||
        now + kWindowAccessNs >= next_event_ns_) {
        return 0;
    }
    // Load k of the run ends at now + k accesses, each before the next event.
    const uint32_t chip_address = (window_chip_base_ + offset) & chip_mask_;
    // Stops at the first of the count, the window's end, the chip's wrap and the next event. An
    // event 7,200 ns away allows 9 loads, as the tenth would end right on it.
    const size_t n =
        std::min({count, size_t{fast_window_size_ - offset}, size_t{chip_mask_ + 1 - chip_address},
                  size_t((next_event_ns_ - now - 1) / kWindowAccessNs)});
    std::memcpy(dst, array + chip_address, n);
    clock_.advance(n * kWindowAccessNs);
    stats_.window_reads += n;
    stats_.flash_reads += n;
    return n;
}

// The part in RAM is copied whole and charged in one tick. Above RAM each byte is a separate
// store, since the chip may take it as a command.
void Machine::write_memory(uint32_t phys, const uint8_t* src, size_t count) {
    phys &= kAddressMask;
    while (count > 0) {
        if (phys < kRamTop) {
            const size_t n = std::min<size_t>(count, kRamTop - phys);
            std::memcpy(&ram_[phys], src, n);
            stats_.ram_accesses += n;
            tick(n * kRamAccessNs);
            phys += static_cast<uint32_t>(n);
            src += n;
            count -= n;
        } else {
            store(phys, 1, *src++);
            // Past the top of the address space the block wraps to address 0 and goes on in RAM.
            phys = (phys + 1) & kAddressMask;
            --count;
        }
    }
}

void Machine::read_memory(uint32_t phys, uint8_t* dst, size_t count) {
    phys &= kAddressMask;
    while (count > 0) {
        if (phys < kRamTop) {
            const size_t n = std::min<size_t>(count, kRamTop - phys);
            std::memcpy(dst, &ram_[phys], n);
            stats_.ram_accesses += n;
            tick(n * kRamAccessNs);
            phys += static_cast<uint32_t>(n);
            dst += n;
            count -= n;
        } else {
            *dst++ = load8(phys);
            phys = (phys + 1) & kAddressMask;
            --count;
        }
    }
}

// ---- For boards ----

void Machine::route_window(uint32_t base, uint32_t size, bool shows_flash, uint32_t chip_base) {
    // The cache is not touched here: lines filled under the old route go on hitting until they are
    // flushed or replaced.
    window_base_ = base;
    window_size_ = size;
    window_flash_ = shows_flash;
    window_chip_base_ = chip_base;
    settle_fast_window();
}

uint8_t Machine::flash_read(uint32_t chip_address) {
    chip_address &= chip_mask_;
    ++stats_.flash_reads;
    const uint8_t value = chip_->read(chip_address);
    watch_flash(EventKind::kFlashRead, chip_address, value);
    return value;
}

void Machine::flash_write_watched(uint32_t chip_address, uint8_t value) {
    chip_address &= chip_mask_;
    ++stats_.flash_writes;
    watch_flash(EventKind::kFlashWrite, chip_address, value);
    chip_->write(chip_address, value);
    // Tested after the chip has taken the byte, so the fatal write itself is delivered. Zero never
    // matches, as the count is at least 1 here.
    if (stats_.flash_writes == faults_.power_off_write) {
        power_cut(clock_.now_ns());
    }
}

// ---- After the system exits ----

std::vector<StateValue> Machine::state() const {
    std::vector<StateValue> values;
    for (const auto& function : pci_.functions()) {
        const uint16_t pfa = function->pfa();
        const std::string name = "PCI function " + hex(pfa >> 8, 2) + "." +
                                 hex(pfa >> 3 & 0x1F, 2) + "." + std::to_string(pfa & 7) +
                                 " register ";
        // Named as hex(i, 2) would, without a formatter's call for each.
        constexpr char kDigits[] = "0123456789ABCDEF";
        // The order of entries must stay fixed, since after_exit pairs them by position. Bits the
        // board calls lasting are cleared, so a change in them is not reported.
        for (unsigned index = 0; index < 256; ++index) {
            const auto i = static_cast<uint8_t>(index);
            values.push_back(
                {name + kDigits[i >> 4] + kDigits[i & 0xF] + 'h',
                 static_cast<uint32_t>(function->reg(i) & ~board_->lasting_bits(pfa, i))});
        }
    }
    values.push_back({"the configuration address at port CF8h", internals_->config_address.latch});
    board_->save_state(values);
    return values;
}

// Checks that the system left the machine as it found it: interrupts on, then registers, then the
// BIOS area. The first difference throws Crash.
void Machine::after_exit() {
    if (!interrupt_flag_) {
        throw Crash("zelkov exited with interrupts disabled: the next timer tick never came");
    }
    const std::vector<StateValue> now = state();
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i].value != state_at_power_on_[i].value) {
            throw Crash("after zelkov exited, " + now[i].name + " held " + hex(now[i].value, 2) +
                        " where it held " + hex(state_at_power_on_[i].value, 2) + " at power-on");
        }
    }
    // A forced tick comes before the view is taken, so a strict board still showing flash crashes
    // here as it would at the next real tick.
    take_timer_interrupt();
    const std::vector<uint8_t> view = bios_view();
    for (uint32_t i = 0; i < kBiosSize; ++i) {
        const uint8_t shown = view[i];
        if (shown != bios_at_power_on_[i]) {
            throw Crash("after zelkov exited, the BIOS area at " + hex(kBiosBase + i, 5) +
                        " read " + hex(shown, 2) + " where the firmware holds " +
                        hex(bios_at_power_on_[i], 2));
        }
    }
}

void Machine::record_event(EventKind kind, unsigned width, uint32_t address, uint32_t value) {
    trace_.record(Event{clock_.now_ns(), kind, static_cast<uint8_t>(width), address, value});
}

// Records a flash access as a violation while the bracket is open, and in the trace.
void Machine::watch_flash(EventKind access, uint32_t chip_address, uint8_t value) {
    if (bracket_open_) {
        record_violation(access, chip_address, value);
    }
    record(access, 1, chip_address, value);
}

void Machine::settle_bracket() {
    // Open means a flash access now would be a violation: the bracket is closed only with CD set
    // and interrupts off.
    bracket_open_ = strict_bracket_ && ((cr0_ & kCr0Cd) == 0 || interrupt_flag_);
    settle_fast_window();
}

void Machine::settle_fast_window() {
    // Batched reads bypass the cache, so a window that reaches into the BIOS area may not use them
    // while it is engaged.
    const bool cached = cache_engaged_ && window_base_ + window_size_ > kBiosBase;
    // A size of zero makes the offset tests in the batched paths fail, which turns them off.
    fast_window_size_ = window_flash_ && !bracket_open_ && !cached ? window_size_ : 0;
}

void Machine::record_violation(EventKind access, uint32_t chip_address, uint8_t value) {
    ++violation_count_;
    // Violation 21 appends "and 1 more" and violation 22 rewrites that line as "and 2 more", so
    // the list never exceeds 21 lines.
    if (violation_count_ > kMaxViolationLines) {
        std::string more = "and " + std::to_string(violation_count_ - kMaxViolationLines) + " more";
        if (violations_.size() > kMaxViolationLines) {
            violations_.back() = std::move(more);
        } else {
            violations_.push_back(std::move(more));
        }
        return;
    }
    const bool cache_on = (cr0_ & kCr0Cd) == 0;
    // The bracket is open only if at least one of the two holds, so the last case needs no test.
    const char* why = cache_on && interrupt_flag_ ? "the cache on and interrupts enabled"
                      : cache_on                  ? "the cache on"
                                                  : "interrupts enabled";
    violations_.push_back(format_event(Event{clock_.now_ns(), access, 1, chip_address, value}) +
                          " with " + why);
}

uint64_t Machine::time_of_day_ms() const {
    constexpr uint64_t kMsPerDay = 24 * 3600 * 1000;
    // Wraps at midnight: a start at 86,399,500 ms plus 600 ms of running gives 100.
    return (power_on_ms_ + clock_.now_ns() / 1000000) % kMsPerDay;
}

}  // namespace sim
