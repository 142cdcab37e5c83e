// The DOS build's hot primitives, inline at their call sites: one
// instruction each instead of a far call with its stack traffic in every
// polling and delay loop.  Included by zelkov/platform.h from the DOS
// platform's include directory; the names and contracts are the seam's.
#pragma once

inline BYTE plat_inp(WORD wPort)
{
    BYTE by;
    asm volatile("inb %w1, %0" : "=a"(by) : "Nd"(wPort));
    return by;
}

inline WORD plat_inpw(WORD wPort)
{
    WORD w;
    asm volatile("inw %w1, %0" : "=a"(w) : "Nd"(wPort));
    return w;
}

inline DWORD plat_inpd(WORD wPort)
{
    DWORD dw;
    asm volatile("inl %w1, %0" : "=a"(dw) : "Nd"(wPort));
    return dw;
}

inline WORD plat_save_flags(void)
{
    WORD w;
    asm volatile("pushfw\n\tpopw %0" : "=r"(w));
    return w;
}

// Of the flags saved only IF is the caller's (the compiler owns the others
// and keeps DF clear), so it is put back without a trip through the stack.
inline void plat_restore_flags(WORD wFlags)
{
    asm volatile("testw $0x200, %w0\n\tjz 1f\n\tsti\n\tjmp 2f\n1:\tcli\n2:"
                 :
                 : "r"(wFlags)
                 : "memory", "cc");
}

inline void plat_cli(void)
{
    asm volatile("cli" : : : "memory");
}

inline void plat_sti(void)
{
    asm volatile("sti" : : : "memory");
}

inline BYTE plat_inp_until_change(WORD wPort, BYTE byMask, BYTE byLast)
{
    BYTE byNow;
    do
        byNow = plat_inp(wPort) & byMask;
    while (byNow == byLast);
    return byNow;
}

inline void plat_outp(WORD wPort, BYTE byValue)
{
    asm volatile("outb %0, %w1" : : "a"(byValue), "Nd"(wPort));
}

inline void plat_outpw(WORD wPort, WORD wValue)
{
    asm volatile("outw %0, %w1" : : "a"(wValue), "Nd"(wPort));
}

inline void plat_outpd(WORD wPort, DWORD dwValue)
{
    asm volatile("outl %0, %w1" : : "a"(dwValue), "Nd"(wPort));
}

// Far loads and stores go through FS: g++ assumes ES = DS.
inline BYTE plat_peekb(LHP lhp)
{
    BYTE by;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(by)
                 : "rm"(lhp.seg), "r"((DWORD)lhp.off)
                 : "memory");
    return by;
}

inline void plat_pokeb(LHP lhp, BYTE byValue)
{
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                 :
                 : "rm"(lhp.seg), "r"((DWORD)lhp.off), "q"(byValue)
                 : "memory");
}

inline void plat_pokew(LHP lhp, WORD wValue)
{
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)"
                 :
                 : "rm"(lhp.seg), "r"((DWORD)lhp.off), "r"(wValue)
                 : "memory");
}

inline void plat_poked(LHP lhp, DWORD dwValue)
{
    asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%1)"
                 :
                 : "rm"(lhp.seg), "r"((DWORD)lhp.off), "r"(dwValue)
                 : "memory");
}

inline BYTE plat_poll_peekb(LHP lhp, BYTE byStatus, BYTE byMask, BYTE byWant, BYTE byStop,
                            REFRESHCOUNT *prc, DWORD cLimit)
{
    while ((byStatus & byStop) == 0) {
        BYTE byNow = plat_inp(0x61) & 0x10;
        if (byNow != prc->byReference) {
            prc->byReference = byNow;
            prc->cToggles++;
        }
        if (prc->cToggles >= cLimit)
            break;
        byStatus = plat_peekb(lhp);
        if (((byStatus ^ byWant) & byMask) == 0)
            break;
    }
    return byStatus;
}
