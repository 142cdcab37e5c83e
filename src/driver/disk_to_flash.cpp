// Programming and comparing: the image's range cut into program units, each
// loaded from the flash with the image laid over it and handed to the
// device's program routine, then the checksum report.
#include "zelkov/driver.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"

// A program pass stopped by a unit that could not be loaded: the units
// before it are programmed, it and those after it untouched, unless the
// first unit erased a bulk-erase chip whole.  A rerun of a merge would
// merge the flash as it is now, so a merge file is programmed as it stands.
static void ReportStopped(const MFID *pFlashInfo, const char *pszFileName, HUGEOFFSET offset,
                          DWORD cbSize, HUGEOFFSET oStopped)
{
    printf_out(
        "Programming stopped: the flash holds the new image at %lX - %lX and %s at %lX - %lX\n",
        offset, oStopped - 1,
        pFlashInfo->cbSectorSize == pFlashInfo->cbSize ? "is erased" : "its old contents", oStopped,
        offset + cbSize - 1);
    if (pszFileName == pszTempFileName)
        printf_out("To finish, once '%s' reads, program it: -F:%s -O:%lX\n", pszFileName,
                   pszFileName, offset);
    else
        printf_out("To finish, run the same command again once '%s' reads\n", pszFileName);
}

// Units come in ascending order and each is loaded just before it goes, so
// a unit shared with an erased sector is read after the erase.
BOOL DiskToFlash(const char *pszFileName, const MFID *pFlashInfo, LHP lhpFlashBase,
                 LHP lhpBufferBase, HUGEOFFSET offset, DWORD cbSize, WRQUAL eQualify)
{
    DWORD cbWindowSize =
        pFlashInfo->cbSectorSize < cbPageSize ? pFlashInfo->cbSectorSize : cbPageSize;
    WORD pStart = (WORD)(offset / cbWindowSize);
    WORD pEnd = (WORD)((offset + cbSize - 1) / cbWindowSize + 1);
    printf_err(
        "Programming: Flash offset %lX - %lX, %s %u-%u,\n"
        " Sector Size %luk, Page size %luk -> Program Size %luk\n",
        offset, offset + cbSize - 1, cbWindowSize == cbPageSize ? "Page" : "Sector", pStart,
        (WORD)(pEnd - 1), pFlashInfo->cbSectorSize / 1024, cbPageSize / 1024, cbWindowSize / 1024);
    if ((bVerbose & VERBOSE_FLASH) && oSectorProtect != NO_SECTOR)
        printf_err("%s Sector %lX\n", bSectorMask ? "Masking" : "Excluding", oSectorProtect);

    for (WORD pCurrent = pStart; pCurrent < pEnd; pCurrent++) {
        HUGEOFFSET oStart = (DWORD)pCurrent * cbWindowSize;
        HUGEOFFSET oEnd = (DWORD)(pCurrent + 1) * cbWindowSize;
        if (bVerbose & VERBOSE_FLASH)
            printf_out("Programming: Flash offset %lX - %lX, Page %u\n", oStart, oEnd - 1,
                       pCurrent);
        if (!LoadBuffer(pFlashInfo, lhpBufferBase, lhpFlashBase, oStart, cbPageSize, cbWindowSize,
                        offset, cbSize, pszFileName)) {
            printf_out("Failed to load buffer for %lx - %lx\n", oStart, oEnd - 1);
            if (eQualify == WRQUAL_PROGRAM && !bNoWrite && pCurrent != pStart)
                ReportStopped(pFlashInfo, pszFileName, offset, cbSize, oStart);
            return FALSE;
        }
        if (!pFlashInfo->pfnProgram(pFlashInfo, lhpFlashBase, lhpBufferBase, cbPageSize, oStart,
                                    cbWindowSize, eQualify))
            return FALSE;
    }
    // A comparison has compared every byte already, and a dry run wrote none.
    BOOL bCompare = eQualify == WRQUAL_PROGRAM && !bNoWrite;
    return ChecksumFlash(pFlashInfo, lhpFlashBase, lhpBufferBase, offset, cbSize,
                         bCompare ? pszFileName : nullptr);
}
