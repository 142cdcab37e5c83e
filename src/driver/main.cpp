// The entry: start values, the command line, the machine, the write switch,
// the run proper and a shutdown that never leaves a flash access open.
#include "zelkov/banner.h"
#include "zelkov/driver.h"
#include "zelkov/machine.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "driver_internal.h"

static void SetStartValues(void)
{
    bVerbose = 0;
    bDieForFatal = 1;
    bConfirm = 1;
    offset = 0;
    cbPageSize = 0x20000;
    pszFileName = nullptr;
    pszOutFileName = nullptr;
    eOperation = OP_PROGRAM;
    bNoWrite = 0;
    bSectorMask = 0;
    oSectorProtect = NO_SECTOR;
    bCardProm = 0;
    cbChecksumSize = 0x10000;
    bBanner = 0;
    bPausePass = 0;
    bPauseFail = 0;
    bCompletedOk = 0;
    cMaxRetries = 0;
}

// A card is never probed for: the switches name it.
static void EstablishMachine(void)
{
    if (bVerbose & VERBOSE_MACHINE)
        printf_err("Checking Chipset...\n");
    if (bCardProm) {
        if (bKVTREnable) {
            ForceMCType(MC_KVTR);
            if (bVerbose & VERBOSE_MACHINE)
                printf_err("Programming KVTR card prom at %p...\n", lhpMainFlashBase);
        } else {
            ForceMCType(MC_PROM);
            if (bVerbose & VERBOSE_MACHINE)
                printf_err("Programming PROM card prom at %p...\n", lhpMainFlashBase);
        }
    } else if (CheckMCType(bAlternate) == MC_UNKNOWN) {
        printf_out("Unrecognised machine!\n");
        Die(EXIT_UNIDENTIFIED);
    }
}

int main(int argc, char **argv)
{
    SetStartValues();
    ParseArguments((int16_t)argc, argv);
    if (eOperation != OP_READ)
        RefuseEmptyImage();
    EstablishMachine();

    if (bVerbose & VERBOSE_FLASH)
        printf_err("Checking for Flash...\n");
    FlashWriteEnable(1);
    RunProper();
    FlashWriteEnable(0);
    if (bBanner)
        banner_clear();

    if (!OkToExit())
        HaltUnstable();
    plat_exit(EXIT_DONE);
}
