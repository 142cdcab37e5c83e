// The run proper: identify the chip, allocate the transfer buffer, then the
// operation.  A read needs nothing more; the image operations go on in
// ImageRun.
#include "zelkov/driver.h"
#include "zelkov/machine.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "driver_internal.h"
#include "result.h"

// The allocator's elements stay within one segment each.
constexpr WORD BUFFER_ELEMENT = 32768;

// Going on without a known chip is a dry run on the first row.  A dry run
// the user asked for already says so.
static const MFID *IdentifyFlash(void)
{
    const MFID *pFlashInfo = FlashPresent(lhpMainFlashBase, aMfids, NUM_MFIDS);
    if (pFlashInfo == nullptr) {
        printf_out("Unknown flash type or no flash detected\n");
        Die(EXIT_UNIDENTIFIED);
        pFlashInfo = &aMfids[0];
        if (!bNoWrite) {
            printf_out("Going on with flash writes disabled, taking the chip for the %s\n",
                       pFlashInfo->pszDescription);
            bWritesWithheld = TRUE;
        }
        bNoWrite = 1;
    }
    if (bVerbose & VERBOSE_FLASH)
        printf_out(
            "Flash '%s' size %lX, sector size %lX, number of sectors %lX,\n"
            " Page at %lp size %lX\n",
            pFlashInfo->pszDescription, pFlashInfo->cbSize, pFlashInfo->cbSectorSize,
            pFlashInfo->cbSize / pFlashInfo->cbSectorSize, lhpMainFlashBase, cbPageSize);
    return pFlashInfo;
}

// Going on without a buffer leaves lhpBufferBase null, and no operation
// runs on it.
static void AllocateBuffer(void)
{
    if (bVerbose & VERBOSE_MEMORY)
        printf_err("Allocate %luk buffer...\n", cbPageSize / 1024);
    lhpBufferBase = plat_halloc(cbPageSize / BUFFER_ELEMENT, BUFFER_ELEMENT);
    if (LhpIsNull(lhpBufferBase)) {
        printf_out("Error: unable to allocate %luk bytes for buffer.\n", cbPageSize / 1024);
        Die(EXIT_NO_BUFFER);
        return;
    }
    if (bVerbose & VERBOSE_MEMORY)
        printf_err("Allocated %luk buffer at %lp...\n", cbPageSize / 1024, lhpBufferBase);
}

// The whole chip from offset 0, whatever -O said.  A chip larger than the
// window reaches would give a file of copies of the reachable pages, so it
// is refused before the file is made.
static void ReadRun(const MFID *pFlashInfo)
{
    bCompletedOk = FALSE;
    if (pFlashInfo->cbSize > FlashReach()) {
        printf_out(
            "Error: Can't read the whole %s: the chip holds %luk, this machine's flash window "
            "reaches %luk\n",
            pFlashInfo->pszDescription, pFlashInfo->cbSize / 1024, FlashReach() / 1024);
        Die(EXIT_IMAGE);
    } else if (!LhpIsNull(lhpBufferBase)) {
        bCompletedOk = FlashToDisk(pszOutFileName, pFlashInfo, lhpBufferBase, lhpMainFlashBase, 0,
                                   pFlashInfo->cbSize);
    }
    ReportResult();
}

void RunProper(void)
{
    const MFID *pFlashInfo = IdentifyFlash();
    AllocateBuffer();
    if (eOperation == OP_READ)
        ReadRun(pFlashInfo);
    else
        ImageRun(pFlashInfo);
}
