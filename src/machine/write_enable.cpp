// The flash write switch of the machines that have one, and the one way a
// byte is written into the flash window.
#include "zelkov/machine.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "zelkov/support.h"
#include "chipset.h"

constexpr WORD PORT_KVTR_WRITE = 0x122;     // bit 2 write enable, bit 4 write protect
constexpr BYTE I371_WRITE_REGISTER = 0x4E;  // bit 2: BIOS writes reach the flash

static void ReportWriteSwitch(const char *pszFormat, BOOL bEnable)
{
    if (bVerbose & VERBOSE_MACHINE)
        printf_err(pszFormat, bEnable ? "Enable" : "Disable");
}

// Enabling keeps what it found; disabling gives it back (on the Pellion
// with the enable bit cleared).  The driver enables exactly once per run.
void FlashWriteEnable(BOOL bEnable)
{
    static BYTE byValue = 0;
    switch (eMachine) {
        case MC_KVTR:
            ReportWriteSwitch("FlashWrite: KVTR %s\n", bEnable);
            if (bEnable) {
                byValue = plat_inp(PORT_KVTR_WRITE);
                plat_outp(PORT_KVTR_WRITE, (BYTE)((byValue & 0xEF) | 0x04));
            } else {
                plat_outp(PORT_KVTR_WRITE, byValue);
            }
            break;
        case MC_PELLION:
            ReportWriteSwitch("FlashWrite: PELLION %s\n", bEnable);
            if (bEnable) {
                byValue = read_config_byte(pciDevNumI371, I371_WRITE_REGISTER);
                write_config_byte(pciDevNumI371, I371_WRITE_REGISTER, (BYTE)(byValue | 0x04));
            } else {
                write_config_byte(pciDevNumI371, I371_WRITE_REGISTER, (BYTE)(byValue & 0xFB));
            }
            break;
        default:
            break;
    }
}

// On the Morva the ROM write gate is open for this one store only.  Called
// inside the shadowing bracket, which set byROMSET2.  The store's pattern
// is made before the gate opens, so that the DOS build keeps only it and the
// address over the port writes and pushes the fewest registers.
void WriteMorvaFlashGated(LCPVBYTE lcpFlashByte, BYTE byValue)
{
    DWORD dwPattern = MorvaFlashPattern(byValue);
    write_bid_byte(MORVA_INDEX_PORT, MORVA_DATA_PORT, MORVA_ROMSET,
                   (BYTE)(byROMSET2 | ROMSET_WRITE_GATE));
    write_morva_flash_byte(lcpFlashByte, dwPattern);
    write_bid_byte(MORVA_INDEX_PORT, MORVA_DATA_PORT, MORVA_ROMSET, byROMSET2);
}

void WriteByteToFlash(LCPVBYTE lcpFlashByte, BYTE byValue)
{
    if (eMachine == MC_MORVA)
        WriteMorvaFlashGated(lcpFlashByte, byValue);
    else
        plat_pokeb(lcpFlashByte, byValue);
}
