// Loads and stores at real-mode addresses, on the emulated PC's memory map.
// Conventional memory is the CPU's own, as a guest's is under --exe: what
// the core's code takes for it is the cost model's.
#include <algorithm>
#include <cstring>

#include "hosted/core_time.h"
#include "zelkov/platform.h"

using hosted::detail::charge_memory_call;
using hosted::detail::pc;
using hosted::detail::physical;

namespace {

uint8_t load(uint32_t phys) {
    return phys < sim::kRamTop ? pc().cpu_ram()[phys] : pc().load8(phys);
}

void store(uint32_t phys, unsigned width, uint32_t value) {
    if (phys + width > sim::kRamTop) {
        pc().store(phys, width, value);
        return;
    }
    uint8_t* ram = pc().cpu_ram() + phys;
    for (unsigned i = 0; i < width; ++i) {
        ram[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

BYTE plat_peekb(LHP lhp) {
    charge_memory_call();
    return load(physical(lhp));
}
// One call: a turn of the poll is a read of the refresh bit and one of the
// status, in the reads' time.
BYTE plat_poll_peekb(LHP lhp, BYTE byStatus, BYTE byMask, BYTE byWant, BYTE byStop,
                     REFRESHCOUNT* prc, DWORD cLimit) {
    charge_memory_call();
    const sim::PollEnd end{.mask = byMask, .want = byWant, .stop = byStop, .toggle_limit = cLimit};
    return pc().poll_load8(physical(lhp), byStatus, end, prc->byReference, prc->cToggles);
}
void plat_pokeb(LHP lhp, BYTE byValue) {
    charge_memory_call();
    store(physical(lhp), 1, byValue);
}
void plat_pokew(LHP lhp, WORD wValue) {
    charge_memory_call();
    store(physical(lhp), 2, wValue);
}
void plat_poked(LHP lhp, DWORD dwValue) {
    charge_memory_call();
    store(physical(lhp), 4, dwValue);
}
// In stretches that neither block's offset nor 1 MB wraps inside: into RAM
// a stretch is copied whole, from RAM or from what the flash window answers
// in one step; the rest byte by byte, in ascending order, as the CPU would.
void plat_hmove(LHP lhpDestination, LHP lhpSource, WORD cb) {
    charge_memory_call();
    hosted::detail::charge_moved_bytes(cb);
    uint8_t* const ram = pc().cpu_ram();
    for (size_t done = 0; done < cb;) {
        const auto offSource = static_cast<WORD>(lhpSource.off + done);
        const auto offDestination = static_cast<WORD>(lhpDestination.off + done);
        const uint32_t from = physical(MakeLhp(lhpSource.seg, offSource));
        const uint32_t to = physical(MakeLhp(lhpDestination.seg, offDestination));
        const size_t stretch = std::min({size_t{cb} - done, size_t{0x10000u - offSource},
                                         size_t{0x10000u - offDestination},
                                         size_t{sim::kRamTop - std::min(to, sim::kRamTop)}});
        size_t moved = 0;
        if (stretch != 0 && from + stretch <= sim::kRamTop &&
            (to <= from || to >= from + stretch)) {
            std::memmove(ram + to, ram + from, stretch);
            moved = stretch;
        } else if (stretch != 0 && from >= sim::kRamTop) {
            moved =
                pc().load_window_run(from, ram + to, std::min(stretch, size_t{0x100000u - from}));
        }
        if (moved == 0) {
            store(to, 1, load(from));
            moved = 1;
        }
        done += moved;
    }
}

namespace hosted::detail {
namespace {

// Calls copy(physical address, position in the host buffer, count) for each
// stretch that is contiguous in physical memory: the far pointer's offset
// wraps at the end of its segment, and physical addresses wrap at 1 MB.
template <typename Copy>
void for_each_stretch(LHP lhp, size_t count, Copy copy) {
    size_t done = 0;
    while (done < count) {
        const uint32_t offset = (lhp.off + done) & 0xFFFF;
        const uint32_t phys = physical(MakeLhp(lhp.seg, static_cast<WORD>(offset)));
        const size_t stretch =
            std::min({count - done, size_t{0x10000 - offset}, size_t{0x100000 - phys}});
        copy(phys, done, stretch);
        done += stretch;
    }
}

}  // namespace

void copy_to_memory(LHP lhp, const uint8_t* src, size_t count) {
    for_each_stretch(lhp, count, [src](uint32_t phys, size_t at, size_t n) {
        pc().write_memory(phys, src + at, n);
    });
}

void copy_from_memory(LHP lhp, uint8_t* dst, size_t count) {
    for_each_stretch(lhp, count, [dst](uint32_t phys, size_t at, size_t n) {
        pc().read_memory(phys, dst + at, n);
    });
}

}  // namespace hosted::detail
