// What a read back of the flash can tell beyond its checksums: whether a
// programmed page holds its image, and whether a read's pages are all one.
// A page switch that does not reach the chip passes every other check: each
// page is programmed over the last and read back as it was written.  The
// buffer is used in two halves: what is expected in the lower, the flash
// read again in the upper.
#include "zelkov/driver.h"
#include "zelkov/huge.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "driver_internal.h"

// As each kind of chip's compare says it: sector erase, bulk erase.
static const char *const apszMismatch[2] = {"%05lX: Verify Byte %02X Failed, Read %02X\n",
                                            "%05lX: Verifying Byte %02X failed, read %02X\n"};

// Pages are compared a piece at a time, so that pages which differ early
// cost little.
constexpr DWORD ALIKE_PIECE = 0x1000;

// Reads cb bytes of flash from oFlash into the upper half and returns the
// first at which they differ from the lower half, cb when none does, and
// more when the read fails.  The bytes of a masked sector are left out when
// bMasks is set.
static DWORD FlashDiffers(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                          HUGEOFFSET oFlash, DWORD cb, BOOL bMasks)
{
    LHP lhpLower = lhpBufferBase;
    LHP lhpUpper = LhpAdd(lhpBufferBase, cbPageSize / 2);
    if (!pFlashInfo->pfnRead(pFlashInfo, lhpUpper, lhpFlashBase, cbPageSize, oFlash, cb))
        return cb + 1;
    DWORD cbSector = pFlashInfo->cbSectorSize < cbPageSize ? pFlashInfo->cbSectorSize : cbPageSize;
    for (DWORD i = 0; i < cb; i++, lhpLower = LhpStep(lhpLower), lhpUpper = LhpStep(lhpUpper))
        if (!(bMasks && IsSectorMasked((oFlash + i) / cbSector)) &&
            plat_peekb(lhpLower) != plat_peekb(lhpUpper))
            return i;
    return cb;
}

// Half a page at a time: the flash with the image over it in the lower half.
BOOL FlashHoldsImage(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                     HUGEOFFSET oPage, HUGEOFFSET offset, DWORD cbSize, const char *pszImage)
{
    DWORD cbHalf = cbPageSize / 2;
    for (HUGEOFFSET oHalf = oPage; oHalf < oPage + cbPageSize; oHalf += cbHalf) {
        DWORD i = cbHalf + 1;
        if (LoadBuffer(pFlashInfo, lhpBufferBase, lhpFlashBase, oHalf, cbPageSize, cbHalf, offset,
                       cbSize, pszImage))
            i = FlashDiffers(pFlashInfo, lhpFlashBase, lhpBufferBase, oHalf, cbHalf, TRUE);
        if (i > cbHalf) {
            printf_out("Failed to load buffer for %lx - %lx\n", oHalf, oHalf + cbHalf - 1);
            return FALSE;
        }
        if (i < cbHalf) {
            printf_out(apszMismatch[pFlashInfo->cbSectorSize == pFlashInfo->cbSize], oHalf + i,
                       plat_peekb(LhpAdd(lhpBufferBase, i)),
                       plat_peekb(LhpAdd(lhpBufferBase, cbHalf + i)));
            return FALSE;
        }
    }
    return TRUE;
}

// The buffer holds the last page read.  Pages that all read alike, and are
// not erased, are most likely one page the page switch never left; the file
// may still be a true image of copies, so the read stands, with a warning.
void WarnIfPagesAlike(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase, WORD pStart,
                      WORD pEnd)
{
    if (pEnd - pStart < 2)
        return;
    for (DWORD i = 0; plat_peekb(LhpAdd(lhpBufferBase, i)) == 0xFF; i++)
        if (i == cbPageSize - 1)
            return;
    HUGEOFFSET oStart = (DWORD)pStart * cbPageSize;
    for (HUGEOFFSET o = oStart + cbPageSize; o < (DWORD)pEnd * cbPageSize; o += ALIKE_PIECE)
        if (!pFlashInfo->pfnRead(pFlashInfo, lhpBufferBase, lhpFlashBase, cbPageSize,
                                 oStart + o % cbPageSize, ALIKE_PIECE) ||
            FlashDiffers(pFlashInfo, lhpFlashBase, lhpBufferBase, o, ALIKE_PIECE, FALSE) !=
                ALIKE_PIECE)
            return;
    printf_out(
        "Warning! All %u pages read the same: the page switch may not reach the chip "
        "(-A: old Quarl page ports)\n",
        (WORD)(pEnd - pStart));
}
