// Chipset index/data ports, the ESC and BCU register files, processor cache
// control, the real-mode test and the refresh-toggle delay.
#include "zelkov/platform.h"
#include "zelkov/support.h"

enum : WORD {
    PORT_ESC_INDEX = 0x22,
    PORT_ESC_DATA = 0x23,
    PORT_BCU_DATA = 0x24,
    PORT_BCU_INDEX = 0x28
};

constexpr BYTE ESC_ID_REGISTER = 0x02;  // 0x0F here opens configuration access
constexpr BYTE ESC_CONFIG_OPEN = 0x0F;
constexpr BYTE ESC_CONFIG_CLOSED = 0x00;
constexpr DWORD CR0_CACHE_BITS = 0x60000000ul;  // CD and NW
constexpr WORD MSW_PE = 0x0001;

BYTE read_bid_byte(WORD wIndexPort, WORD wDataPort, BYTE byRegister)
{
    WORD wFlags = plat_save_flags();
    plat_cli();
    plat_outp(wIndexPort, byRegister);
    BYTE byValue = plat_inp(wDataPort);
    plat_restore_flags(wFlags);
    return byValue;
}

void MicroDelay(WORD wDelay)
{
    DWORD cWait = wDelay != 0 ? wDelay : 0x10000ul;
    BYTE byLast = plat_inp(PORT_SYSTEM_CONTROL) & REFRESH_TOGGLE;
    while (cWait-- != 0)
        byLast = WaitRefreshToggle(byLast);
}

// The caches are flushed whatever eMode says, so stale lines of the BIOS
// range never survive a change of what lies behind it.
void SetCacheMode(CACHEMODE eMode)
{
    WORD wFlags = plat_save_flags();
    plat_cli();
    DWORD dwCr0 = plat_read_cr0();
    switch (eMode) {
        case CACHE_ON:
            dwCr0 &= ~CR0_CACHE_BITS;
            break;
        case CACHE_OFF:
            dwCr0 |= CR0_CACHE_BITS;
            break;
        default:
            break;
    }
    plat_write_cr0(dwCr0);
    plat_wbinvd();
    plat_restore_flags(wFlags);
}

CACHEMODE GetCacheMode(void)
{
    WORD wFlags = plat_save_flags();
    plat_cli();
    DWORD dwCr0 = plat_read_cr0();
    plat_restore_flags(wFlags);
    return (dwCr0 & CR0_CACHE_BITS) == 0 ? CACHE_ON : CACHE_OFF;
}

// The machine status word can be read in virtual-8086 mode too, where CR0
// cannot.
BOOL IsRealMode(void)
{
    return (plat_smsw() & MSW_PE) == 0 ? TRUE : FALSE;
}

static void SetESCConfigAccess(BYTE byAccess)
{
    plat_outp(PORT_ESC_INDEX, ESC_ID_REGISTER);
    plat_outp(PORT_ESC_DATA, byAccess);
}

BYTE ReadESC(BYTE byRegister)
{
    SetESCConfigAccess(ESC_CONFIG_OPEN);
    plat_outp(PORT_ESC_INDEX, byRegister);
    BYTE byValue = plat_inp(PORT_ESC_DATA);
    SetESCConfigAccess(ESC_CONFIG_CLOSED);
    return byValue;
}

void WriteESC(BYTE byRegister, BYTE byValue)
{
    SetESCConfigAccess(ESC_CONFIG_OPEN);
    plat_outp(PORT_ESC_INDEX, byRegister);
    plat_outp(PORT_ESC_DATA, byValue);
    SetESCConfigAccess(ESC_CONFIG_CLOSED);
}

DWORD ReadBCU(DWORD dwRegister)
{
    plat_outpd(PORT_BCU_INDEX, dwRegister);
    return plat_inpd(PORT_BCU_DATA);
}

void WriteBCU(DWORD dwRegister, DWORD dwValue)
{
    plat_outpd(PORT_BCU_INDEX, dwRegister);
    plat_outpd(PORT_BCU_DATA, dwValue);
}

BYTE inby(WORD wDataPort)
{
    return plat_inp(wDataPort);
}
