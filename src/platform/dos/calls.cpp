// The DOS and BIOS software interrupts, each behind one asm statement.
#include "dos.h"

// Each wrapper loads registers from a DOSREGS, raises its interrupt and writes the results back
// into the same structure; the two DOS calls also return the carry flag.
BOOL dos_call(DOSREGS *pRegs)
{
    bool bCarry;
    asm volatile("int $0x21"
                 : "=@ccc"(bCarry), "+a"(pRegs->ax), "+b"(pRegs->bx), "+c"(pRegs->cx),
                   "+d"(pRegs->dx), "+S"(pRegs->si), "+D"(pRegs->di)
                 :
                 : "memory", "cc");
    return bCarry ? TRUE : FALSE;
}

BOOL dos_call_far(DOSREGS *pRegs, WORD wSegment)
{
    bool bCarry;
    WORD wSi = wSegment;
    // SI carries the segment in, so pRegs->si and pRegs->di take no part here. DS is restored by
    // POP, which leaves the flags alone, so the carry from DOS is still there to be read.
    asm volatile(
        "pushw %%ds\n\t"
        "movw %%si, %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "=@ccc"(bCarry), "+a"(pRegs->ax), "+b"(pRegs->bx), "+c"(pRegs->cx), "+d"(pRegs->dx),
          "+S"(wSi)
        :
        : "memory", "cc");
    return bCarry ? TRUE : FALSE;
}

void bios_video(DOSREGS *pRegs)
{
    // Some video BIOSes lose BP while scrolling.
    asm volatile(
        "pushl %%ebp\n\t"
        "int $0x10\n\t"
        "popl %%ebp"
        : "+a"(pRegs->ax), "+b"(pRegs->bx), "+c"(pRegs->cx), "+d"(pRegs->dx), "+S"(pRegs->si),
          "+D"(pRegs->di)
        :
        : "memory", "cc");
}
