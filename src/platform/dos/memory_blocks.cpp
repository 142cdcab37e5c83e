// Blocks of more than 64 KB from DOS (48h/49h), in paragraphs, zero filled
// as halloc's are.
#include "zelkov/platform.h"
#include "dos.h"

LHP plat_halloc(DWORD n, WORD cbElement)
{
    DWORD cb = n * cbElement;
    if (cb == 0 || n > 0xFFFFFFFFUL / cbElement) {
        dos_set_error(DOSERR_INVALID_DATA);
        return LHP_NULL;
    }
    DWORD cParagraphs = (cb + 15) >> 4;
    if (cParagraphs > 0xFFFF) {
        dos_set_error(DOSERR_NO_MEMORY);
        return LHP_NULL;
    }
    DOSREGS r = {};
    r.ax = 0x4800;
    r.bx = (WORD)cParagraphs;
    if (dos_call(&r)) {
        dos_set_error(r.ax);
        return LHP_NULL;
    }
    WORD wSeg = r.ax;
    // In dwords: a quarter of the stores of a byte-wise fill.
    for (DWORD i = 0; i < cParagraphs; i++)
        for (WORD j = 0; j < 16; j += 4)
            plat_poked(MakeLhp((WORD)(wSeg + i), j), 0);
    return MakeLhp(wSeg, 0);
}

void plat_hfree(LHP lhp)
{
    // 49h takes the block in ES; ES is put back at once.
    asm volatile(
        "pushw %%es\n\t"
        "movw %w0, %%es\n\t"
        "movb $0x49, %%ah\n\t"
        "int $0x21\n\t"
        "popw %%es"
        :
        : "r"(lhp.seg)
        : "eax", "memory", "cc");
}
