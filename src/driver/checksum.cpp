// The block checksums after programming or comparing: every page the range
// touches is read back whole, and each block of it must sum to zero.  The
// lines are a report to the user; only a page that cannot be read fails.
#include "zelkov/driver.h"
#include "zelkov/huge.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "driver_internal.h"

BOOL CheckChecksum(LHP lhpBuffer, DWORD cbSize)
{
    WORD wTotal = 0;
    for (DWORD i = 0; i < cbSize; i++, lhpBuffer = LhpStep(lhpBuffer))
        wTotal = (WORD)(wTotal + plat_peekb(lhpBuffer));
    return (wTotal & 0xFF) == 0;
}

// The blocks of a page outside the range are checked too.  A page that does
// not hold its image fails the pass: a programming that checked every byte
// as it went can still have written it somewhere else.
BOOL ChecksumFlash(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                   HUGEOFFSET offset, DWORD cbSize, const char *pszImage)
{
    WORD pStart = (WORD)(offset / cbPageSize);
    WORD pEnd = (WORD)((offset + cbSize - 1) / cbPageSize + 1);
    if (bVerbose & VERBOSE_CHECKSUM)
        printf_err(
            "Checksumming: Flash offset %lX - %lX, Page %u-%u,\n"
            " Page Size %luk, Checksum size %luk\n",
            offset, offset + cbSize - 1, pStart, (WORD)(pEnd - 1), cbPageSize / 1024,
            cbChecksumSize / 1024);
    for (WORD pCurrent = pStart; pCurrent < pEnd; pCurrent++) {
        HUGEOFFSET oStart = (DWORD)pCurrent * cbPageSize;
        HUGEOFFSET oEnd = (DWORD)(pCurrent + 1) * cbPageSize;
        if (bVerbose & VERBOSE_CHECKSUM)
            printf_out("Checksumming: Flash offset %lX - %lX, Page %u\n", oStart, oEnd - 1,
                       pCurrent);
        if (!LoadBuffer(pFlashInfo, lhpBufferBase, lhpFlashBase, oStart, cbPageSize, cbPageSize,
                        0, 0, nullptr)) {
            printf_out("Failed to load buffer for %lx - %lx\n", oStart, oEnd - 1);
            return FALSE;
        }
        for (DWORD oChecksum = 0; oChecksum < cbPageSize; oChecksum += cbChecksumSize) {
            printf_out("Checksuming: %6lX - %6lX  : ", oStart + oChecksum,
                       oStart + oChecksum + cbChecksumSize - 1);
            printf_out(CheckChecksum(LhpAdd(lhpBufferBase, oChecksum), cbChecksumSize)
                           ? "Passed.\n"
                           : "FAILED!\b.\n");
        }
        if (pszImage != nullptr && !FlashHoldsImage(pFlashInfo, lhpFlashBase, lhpBufferBase,
                                                    oStart, offset, cbSize, pszImage))
            return FALSE;
    }
    return TRUE;
}
