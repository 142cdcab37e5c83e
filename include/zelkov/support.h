// Hardware primitives: chipset index/data ports, the ESC and BCU register
// files, processor cache control, the real-mode test, the refresh-toggle
// delay, the Morva flash store (support module); PCI BIOS search and
// configuration mechanism #1 (pci module); the interrupt flag.
#pragma once

#include "zelkov/platform.h"
#include "zelkov/types.h"

// support module

constexpr WORD PORT_SYSTEM_CONTROL = 0x61;  // bit 4: refresh request, toggles every 15 us
constexpr BYTE REFRESH_TOGGLE = 0x10;

// Inline, so that a polling or delay loop keeps its count in registers.
static inline void StartRefreshCount(REFRESHCOUNT *prc)
{
    prc->byReference = plat_inp(PORT_SYSTEM_CONTROL) & REFRESH_TOGGLE;
    prc->cToggles = 0;
}

// The Morva passes a store to the chip only in the forms its own BIOS uses:
// the byte in lane 2 of the aligned dword is the data, and the store's width
// and address pick the chip's two low address bits.  dwPattern holds the
// byte in each of its four lanes (MorvaFlashPattern).
constexpr DWORD MorvaFlashPattern(BYTE byValue)
{
    return (DWORD)byValue * 0x01010101ul;
}

static inline void write_morva_flash_byte(LCPVBYTE lcpAddress, DWORD dwPattern)
{
    switch (lcpAddress.off & 3) {
        case 0:
            plat_poked(lcpAddress, dwPattern);
            break;
        case 1:
        case 2:
            plat_pokew(lcpAddress, (WORD)dwPattern);
            break;
        default:
            plat_pokeb(MakeLhp(lcpAddress.seg, (WORD)(lcpAddress.off & 0xFFFE)), (BYTE)dwPattern);
            break;
    }
}

BYTE read_bid_byte(WORD wIndexPort, WORD wDataPort, BYTE byRegister);

// Inline, so that the Morva's store of each flash byte, which writes the gate
// register before and after it, makes no calls.
static inline __attribute__((always_inline)) void write_bid_byte(WORD wIndexPort, WORD wDataPort,
                                                                 BYTE byRegister, BYTE byValue)
{
    WORD wFlags = plat_save_flags();
    plat_cli();
    plat_outp(wIndexPort, byRegister);
    plat_outp(wDataPort, byValue);
    plat_restore_flags(wFlags);
}

// Reads the refresh bit until it is no longer byLast: a loop of one read and
// one test, the delays' every turn.
static inline BYTE WaitRefreshToggle(BYTE byLast)
{
    return plat_inp_until_change(PORT_SYSTEM_CONTROL, REFRESH_TOGGLE, byLast);
}

// Waits for wDelay changes of the refresh bit; 0 counts 65536.  Like
// WriteByteToFlash: the body here for inlining only, the one definition in
// support.cpp, for the same reason; the same test keeps the two the same.
inline __attribute__((gnu_inline)) void MicroDelay(WORD wDelay)
{
    DWORD cWait = wDelay != 0 ? wDelay : 0x10000ul;
    BYTE byLast = plat_inp(PORT_SYSTEM_CONTROL) & REFRESH_TOGGLE;
    while (cWait-- != 0)
        byLast = WaitRefreshToggle(byLast);
}
void SetCacheMode(CACHEMODE eMode);
CACHEMODE GetCacheMode(void);
BOOL IsRealMode(void);
BYTE ReadESC(BYTE byRegister);
void WriteESC(BYTE byRegister, BYTE byValue);
DWORD ReadBCU(DWORD dwRegister);
void WriteBCU(DWORD dwRegister, DWORD dwValue);
BYTE inby(WORD wDataPort);

// pci module
constexpr WORD PFA_NONE = 0xFFFF;
WORD FindPCIDevice(WORD wVendorId, WORD wDeviceId);
WORD read_config_word(WORD pfa, BYTE byRegister);
BYTE read_config_byte(WORD pfa, BYTE byRegister);
void write_config_byte(WORD pfa, BYTE byRegister, BYTE byValue);
void write_config_word(WORD pfa, BYTE byRegister, WORD wValue);

// machine module
void disable_interrupts(void);
void enable_interrupts(void);
