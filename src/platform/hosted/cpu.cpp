// The processor as the system reaches it: ports, CR0, caches, flags and the
// PCI BIOS, all answered by the emulated PC.
#include "hosted/core_time.h"
#include "zelkov/platform.h"

using hosted::detail::charge_cpu_call;
using hosted::detail::pc;

// The ports and flags that the delays and the Morva's gate around every flash
// store reach, tens of millions of times a run: link-time optimisation puts
// them in line in the core's loops, where the constant port numbers fold.
// GCC warns that a function not declared inline might not be inlinable; it is
// under LTO, and an ordinary call elsewhere.
#pragma GCC diagnostic ignored "-Wattributes"

[[gnu::always_inline]] BYTE plat_inp(WORD wPort) {
    charge_cpu_call();
    return pc().in8(wPort);
}
WORD plat_inpw(WORD wPort) {
    charge_cpu_call();
    return pc().in16(wPort);
}
DWORD plat_inpd(WORD wPort) {
    charge_cpu_call();
    return pc().in32(wPort);
}
// One call: a turn of the wait is a read of the port and a test, in the
// read's time.
BYTE plat_inp_until_change(WORD wPort, BYTE byMask, BYTE byLast) {
    charge_cpu_call();
    return pc().in8_until_change(wPort, byMask, byLast);
}
[[gnu::always_inline]] void plat_outp(WORD wPort, BYTE byValue) {
    charge_cpu_call();
    pc().out8(wPort, byValue);
}
void plat_outpw(WORD wPort, WORD wValue) {
    charge_cpu_call();
    pc().out16(wPort, wValue);
}
void plat_outpd(WORD wPort, DWORD dwValue) {
    charge_cpu_call();
    pc().out32(wPort, dwValue);
}

DWORD plat_read_cr0(void) {
    charge_cpu_call();
    return pc().read_cr0();
}
void plat_write_cr0(DWORD dwValue) {
    charge_cpu_call();
    pc().write_cr0(dwValue);
}
void plat_wbinvd(void) {
    charge_cpu_call();
    pc().wbinvd();
}
WORD plat_smsw(void) {
    charge_cpu_call();
    return pc().smsw();
}

[[gnu::always_inline]] WORD plat_save_flags(void) {
    charge_cpu_call();
    return pc().save_flags();
}
[[gnu::always_inline]] void plat_restore_flags(WORD wFlags) {
    charge_cpu_call();
    pc().restore_flags(wFlags);
}
[[gnu::always_inline]] void plat_cli(void) {
    charge_cpu_call();
    pc().cli();
}
[[gnu::always_inline]] void plat_sti(void) {
    charge_cpu_call();
    pc().sti();
}

BOOL plat_pci_find_device(WORD wVendor, WORD wDevice, WORD wIndex, BYTE* pbyBus, BYTE* pbyDevFn) {
    charge_cpu_call();
    uint8_t bus = 0;
    uint8_t devfn = 0;
    if (!pc().pci_find_device(wVendor, wDevice, wIndex, bus, devfn)) {
        return TRUE;  // carry set: no such device
    }
    *pbyBus = bus;
    *pbyDevFn = devfn;
    return FALSE;
}
