// Loads and stores at real-mode addresses, through FS.
#include "zelkov/platform.h"
#include "dos.h"

// Byte accesses pass segment and offset to the far helpers, while the wider stores load FS
// themselves.
BYTE plat_peekb(LHP lhp)
{
    return far_peekb(lhp.seg, lhp.off);
}

void plat_pokeb(LHP lhp, BYTE byValue)
{
    far_pokeb(lhp.seg, lhp.off, byValue);
}

void plat_pokew(LHP lhp, WORD wValue)
{
    // The address uses a full 32-bit register, so the offset is zero-extended to keep its upper
    // half clear.
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)"
                 :
                 : "r"(lhp.seg), "r"((DWORD)lhp.off), "r"(wValue)
                 : "memory");
}

void plat_poked(LHP lhp, DWORD dwValue)
{
    asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%1)"
                 :
                 : "r"(lhp.seg), "r"((DWORD)lhp.off), "r"(dwValue)
                 : "memory");
}
