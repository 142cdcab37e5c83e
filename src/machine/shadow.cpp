// The flash access bracket: on the motherboards the BIOS window shows the
// flash only while shadowing is off, with the cache off and interrupts
// masked, since a handler or a cached line would otherwise meet the flash
// where it expects the firmware.  bSafeToExit says whether one is open.
#include "zelkov/machine.h"
#include "zelkov/settings.h"
#include "zelkov/support.h"
#include "chipset.h"

static BOOL IsBoard(void)
{
    switch (eMachine) {
        case MC_QUARL:
        case MC_MORVA:
        case MC_QUARL_OLDPAGE:
        case MC_TAVREK:
        case MC_PELLION:
        case MC_DRENNAT:
            return TRUE;
        default:
            return FALSE;
    }
}

static BYTE ShadowValue(const SHADOWREG *pReg, BOOL bOpen)
{
    return bOpen ? pReg->byOpen : *pReg->pbySaved;
}

static void WriteConfigRegisters(WORD pfa, const SHADOWREG *aRegs, int cRegs, BOOL bOpen)
{
    for (int i = 0; i < cRegs; i++)
        write_config_byte(pfa, aRegs[i].byRegister, ShadowValue(&aRegs[i], bOpen));
}

// The flash-access values when opening, the values saved at detection when
// closing.
static void WriteAttributes(BOOL bOpen)
{
    switch (eMachine) {
        case MC_QUARL:
        case MC_QUARL_OLDPAGE:
            WriteConfigRegisters(pciDevNumQuarl591, aQuarlShadow, countof(aQuarlShadow), bOpen);
            break;
        case MC_MORVA:
            for (int i = 0; i < countof(aMorvaShadow); i++)
                write_bid_byte(MORVA_INDEX_PORT, MORVA_DATA_PORT, aMorvaShadow[i].byRegister,
                               ShadowValue(&aMorvaShadow[i], bOpen));
            if (bOpen)
                byROMSET2 = (BYTE)(byROMSET & ~ROMSET_SHADOW_BITS);
            write_bid_byte(MORVA_INDEX_PORT, MORVA_DATA_PORT, MORVA_ROMSET,
                           bOpen ? byROMSET2 : byROMSET);
            break;
        case MC_TAVREK:
            WriteBCU(BCU_HIAXS, bOpen ? 0 : dwHiAXS);
            WriteBCU(BCU_HIATR, bOpen ? 0 : dwHiATR);
            break;
        case MC_PELLION:
            WriteConfigRegisters(pciDevNumTriton, aTritonShadow, countof(aTritonShadow), bOpen);
            break;
        case MC_DRENNAT:
            WriteConfigRegisters(pciDevNumOPB, aOPBShadow, countof(aOPBShadow), bOpen);
            WriteConfigRegisters(pciDevNumOMC, aOMCShadow, countof(aOMCShadow), bOpen);
            break;
        default:
            break;
    }
}

void disable_shadowing(void)
{
    if (!IsBoard())
        return;
    bSafeToExit = 0;
    disable_interrupts();
    SetCacheMode(CACHE_OFF);
    WriteAttributes(TRUE);
}

// Interrupts are enabled whatever they were before the bracket opened.
void enable_shadowing(void)
{
    if (!IsBoard())
        return;
    WriteAttributes(FALSE);
    SetCacheMode(eCacheMode);
    enable_interrupts();
    bSafeToExit = 1;
}

BOOL OkToExit(void)
{
    return bSafeToExit;
}
