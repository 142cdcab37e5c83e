// Flash identification: the unlock-and-command write, and reading the chip's
// identifier bytes to pick its row of the device table.
#include "zelkov/flash.h"
#include "zelkov/huge.h"
#include "zelkov/machine.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"

constexpr BYTE CMD_READ_ID = 0x90;
constexpr BYTE CMD_RESET_AMD = 0xF0;
constexpr BYTE CMD_READ_INTEL = 0x00;
constexpr BYTE MFT_AMD = 0x01;
constexpr BYTE MFT_INTEL = 0x89;

// The same three writes put either kind of chip into identifier mode: a
// 29F0x0 takes the unlock cycles, a 28F0x0 acts on the last one.  The way
// back to read mode goes by the maker; an unknown one gets both.
const MFID *FlashPresent(LHP lhpFlashBase, const MFID *aMfctIds, int16_t numentries)
{
    disable_shadowing();
    SetFlashPage(0);
    FlashCommand(lhpFlashBase, UNLOCK_ADDRESS_1, CMD_READ_ID);
    BYTE byMft = plat_peekb(lhpFlashBase);
    BYTE byDev = plat_peekb(LhpAdd(lhpFlashBase, 1));
    switch (byMft) {
        case MFT_AMD:
            FlashCommand(lhpFlashBase, UNLOCK_ADDRESS_1, CMD_RESET_AMD);
            break;
        case MFT_INTEL:
            WriteByteToFlash(lhpFlashBase, CMD_READ_INTEL);
            break;
        default:
            // A maker we do not know may take either set: the 0x00 ends in
            // read mode on a 28F0x0 and is ignored by a 29F0x0 already reset.
            FlashCommand(lhpFlashBase, UNLOCK_ADDRESS_1, CMD_RESET_AMD);
            WriteByteToFlash(lhpFlashBase, CMD_READ_INTEL);
            break;
    }
    enable_shadowing();

    for (int16_t i = 0; i < numentries; i++) {
        const MFID *pFlashInfo = &aMfctIds[i];
        if (pFlashInfo->byMft == byMft && pFlashInfo->byDev == byDev) {
            if (bVerbose & VERBOSE_MACHINE)
                printf_out("Flash Device '%s' Detected, size %lx, sector size %lx\n",
                           pFlashInfo->pszDescription, pFlashInfo->cbSize,
                           pFlashInfo->cbSectorSize);
            return pFlashInfo;
        }
    }
    if (bVerbose & VERBOSE_MACHINE)
        printf_out("Error: No supported Flash Device Detected, (VendorID %02X, DeviceID %02X)\n",
                   byMft, byDev);
    printf_err("No recognised flash detected.\n");
    if (eMachine == MC_MORVA)
        printf_err("\nPlease ensure the programming jumper PL4 is set to enable (2-3).\n");
    return nullptr;
}
