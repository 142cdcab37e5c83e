// The flash page window: puts a page number into the page-select bits of
// the machine's chipset or card, and remembers it so that asking for the
// same page again costs nothing.
#include "zelkov/machine.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"

// No page number in use equals it, so the first call reaches the hardware.
DWORD ulCurrentPage = 0x0000FFFFul;

enum : WORD {
    PORT_PAGE_ECHO = 0xFF20,  // gets every page number, on every machine
    PORT_QUARL_PAGE_HIGH = 0x928,
    PORT_QUARL_PAGE_LOW = 0x92A,
    PORT_QUARL_OLD_PAGE_HIGH = 0x920,
    PORT_QUARL_OLD_PAGE_LOW = 0x922,
    PORT_MORVA_PAGE = 0x922,
    PORT_KVTR_PAGE = 0x120,
    PORT_DRENNAT_PAGE = 0x3EC
};

constexpr WORD TAVREK_PAGE_OFFSET = 2;  // from the GPCS base

// The Quarl and Morva latches take each page bit inverted, one port a bit.
static BYTE InverseBit(DWORD ulPageNumber, int iBit)
{
    return (BYTE)(((ulPageNumber >> iBit) & 1) ^ 1);
}

static void SelectInverted(WORD wPortHigh, WORD wPortLow, DWORD ulPageNumber)
{
    plat_outp(wPortHigh, InverseBit(ulPageNumber, 1));
    plat_outp(wPortLow, InverseBit(ulPageNumber, 0));
}

// Read, replace the page bits, write back: the port's other bits belong to
// other functions of the chipset.
static void MergePageBits(WORD wPort, BYTE byKeep, BYTE byPageBits)
{
    BYTE byValue = plat_inp(wPort);
    plat_outp(wPort, (BYTE)((byValue & byKeep) | byPageBits));
}

void SetFlashPage(DWORD ulPageNumber)
{
    if (ulPageNumber != ulCurrentPage)
        SelectFlashPage(ulPageNumber);
}

void SelectFlashPage(DWORD ulPageNumber)
{
    plat_outp(PORT_PAGE_ECHO, (BYTE)ulPageNumber);
    ulCurrentPage = ulPageNumber;
    switch (eMachine) {
        case MC_QUARL:
            SelectInverted(PORT_QUARL_PAGE_HIGH, PORT_QUARL_PAGE_LOW, ulPageNumber);
            break;
        case MC_QUARL_OLDPAGE:
            SelectInverted(PORT_QUARL_OLD_PAGE_HIGH, PORT_QUARL_OLD_PAGE_LOW, ulPageNumber);
            break;
        case MC_MORVA:
            plat_outp(PORT_MORVA_PAGE, InverseBit(ulPageNumber, 0));
            break;
        case MC_TAVREK:
            MergePageBits((WORD)(wdGPCS + TAVREK_PAGE_OFFSET), 0xCF,
                          (BYTE)((ulPageNumber << 4) & 0x30));
            break;
        case MC_KVTR:
            // A write-only latch: bit 0 is written as 0.
            plat_outp(PORT_KVTR_PAGE, (BYTE)((ulPageNumber << 1) & 0x07));
            break;
        case MC_DRENNAT:
            MergePageBits(PORT_DRENNAT_PAGE, 0x3F, (BYTE)(ulPageNumber << 6));
            break;
        default:
            if (ulPageNumber != 0)
                printf_err("Warning! Pageing Mechanism Unknown for this Machine\n");
            break;
    }
}

// Pages beyond these alias onto the ones the page bits reach.
WORD FlashPageCount(void)
{
    switch (eMachine) {
        case MC_QUARL:
        case MC_QUARL_OLDPAGE:
        case MC_TAVREK:
        case MC_KVTR:
        case MC_DRENNAT:
            return 4;
        case MC_MORVA:
            return 2;
        default:
            return 1;
    }
}

DWORD FlashReach(void)
{
    return FlashPageCount() * cbPageSize;
}
