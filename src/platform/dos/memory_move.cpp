// Block copies at real-mode addresses: the string instructions, a dword at a
// time where the source is aligned, instead of a loop of loads and stores.
#include "zelkov/platform.h"

// Up to the source's next dword boundary, and the rest after the dwords.
static void MoveBytes(LHP lhpDestination, LHP lhpSource, WORD cb)
{
    for (WORD i = 0; i < cb; i++)
        plat_pokeb(MakeLhp(lhpDestination.seg, (WORD)(lhpDestination.off + i)),
                   plat_peekb(MakeLhp(lhpSource.seg, (WORD)(lhpSource.off + i))));
}

void plat_hmove(LHP lhpDestination, LHP lhpSource, WORD cb)
{
    WORD cbHead = (WORD)(-lhpSource.off & 3);
    if (cbHead > cb)
        cbHead = cb;
    MoveBytes(lhpDestination, lhpSource, cbHead);
    WORD cDwords = (WORD)((cb - cbHead) / 4);
    WORD oSource = (WORD)(lhpSource.off + cbHead);
    WORD oDestination = (WORD)(lhpDestination.off + cbHead);
    // ES is the destination's only inside this statement: g++ assumes ES = DS.
    asm volatile(
        "movw %w3, %%fs\n\t"
        "pushw %%es\n\t"
        "movw %w4, %%es\n\t"
        "cld\n\t"
        "rep movsl %%fs:(%%si), %%es:(%%di)\n\t"
        "popw %%es"
        : "+S"(oSource), "+D"(oDestination), "+c"(cDwords)
        : "r"(lhpSource.seg), "r"(lhpDestination.seg)
        : "memory", "cc");
    WORD cbDone = (WORD)(cb - (cb - cbHead) % 4);
    MoveBytes(MakeLhp(lhpDestination.seg, (WORD)(lhpDestination.off + cbDone)),
              MakeLhp(lhpSource.seg, (WORD)(lhpSource.off + cbDone)), (WORD)(cb - cbDone));
}
