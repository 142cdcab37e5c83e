// Loads and stores at real-mode addresses, on the emulated PC's memory map.
#include <algorithm>

#include "hosted/hosted_internal.h"
#include "zelkov/platform.h"

using hosted::detail::pc;
using hosted::detail::physical;

BYTE plat_peekb(LHP lhp) {
    return pc().load8(physical(lhp));
}
BYTE plat_poll_peekb(LHP lhp, BYTE byStatus, BYTE byMask, BYTE byWant, BYTE byStop,
                     REFRESHCOUNT* prc, DWORD cLimit) {
    const sim::PollEnd end{.mask = byMask, .want = byWant, .stop = byStop, .toggle_limit = cLimit};
    return pc().poll_load8(physical(lhp), byStatus, end, prc->byReference, prc->cToggles);
}
void plat_pokeb(LHP lhp, BYTE byValue) {
    pc().store(physical(lhp), 1, byValue);
}
void plat_pokew(LHP lhp, WORD wValue) {
    pc().store(physical(lhp), 2, wValue);
}
void plat_poked(LHP lhp, DWORD dwValue) {
    pc().store(physical(lhp), 4, dwValue);
}
void plat_hmove(LHP lhpDestination, LHP lhpSource, WORD cb) {
    for (WORD i = 0; i < cb; ++i) {
        const BYTE by =
            pc().load8(physical(MakeLhp(lhpSource.seg, static_cast<WORD>(lhpSource.off + i))));
        pc().store(physical(MakeLhp(lhpDestination.seg, static_cast<WORD>(lhpDestination.off + i))),
                   1, by);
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
