// The processor: CR0, caches and the PCI BIOS (the ports and the flags are
// inline, in hot_primitives.h).
#include "zelkov/platform.h"
#include "dos.h"

DWORD plat_read_cr0(void)
{
    DWORD dw;
    asm volatile("movl %%cr0, %0" : "=r"(dw));
    return dw;
}

void plat_write_cr0(DWORD dwValue)
{
    asm volatile("movl %0, %%cr0" : : "r"(dwValue) : "memory");
}

void plat_wbinvd(void)
{
    asm volatile("wbinvd" : : : "memory");
}

WORD plat_smsw(void)
{
    WORD w;
    asm volatile("smsw %0" : "=r"(w));
    return w;
}

BOOL plat_pci_find_device(WORD wVendor, WORD wDevice, WORD wIndex, BYTE *pbyBus, BYTE *pbyDevFn)
{
    bool bCarry;
    WORD wAx = 0xB102;
    WORD wBx;
    WORD wCx = wDevice;
    WORD wDx = wVendor;
    WORD wSi = wIndex;
    // Some PCI BIOSes use 32-bit registers inside: EDI and EBP go back as
    // they were.
    asm volatile(
        "pushl %%ebp\n\t"
        "pushl %%edi\n\t"
        "int $0x1a\n\t"
        "popl %%edi\n\t"
        "popl %%ebp"
        : "=@ccc"(bCarry), "+a"(wAx), "=b"(wBx), "+c"(wCx), "+d"(wDx), "+S"(wSi)
        :
        : "memory");
    if (bCarry)
        return TRUE;
    *pbyBus = (BYTE)(wBx >> 8);
    *pbyDevFn = (BYTE)wBx;
    return FALSE;
}
