// Filling the transfer buffer: a range of flash through the device's read
// routine, with the image file's bytes laid over the part they cover.
#include "zelkov/driver.h"
#include "zelkov/huge.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"

// Open only within one load.
PLATFILE *hInFile = nullptr;

// Fills the buffer with cbBufferSize bytes of flash from oPage, then overwrites the part the image
// covers; offset and cbOverlaySize place the image in flash, and a null pszFileName leaves plain
// flash. After FALSE the buffer may be partly overlaid, so callers must not use it.
BOOL LoadBuffer(const MFID *pFlashInfo, LHP lhpBufferBase, LHP lhpFlashBase, HUGEOFFSET oPage,
                DWORD cbPageSize, DWORD cbBufferSize, HUGEOFFSET offset, DWORD cbOverlaySize,
                const char *pszFileName)
{
    if (bVerbose & VERBOSE_FLASH)
        printf_err("Flash: Load Buffer from offset %lx-%lx, page %lu-%lu into buffer, size %luk\n",
                   oPage, oPage + cbBufferSize - 1, oPage / cbPageSize,
                   (oPage + cbBufferSize - 1) / cbPageSize, cbBufferSize / 1024);
    if (!pFlashInfo->pfnRead(pFlashInfo, lhpBufferBase, lhpFlashBase, cbPageSize, oPage,
                             cbBufferSize))
        return FALSE;
    if (pszFileName == nullptr)
        return TRUE;
    // Both ranges are half-open, so an image that ends exactly at oPage does not overlap and the
    // file is not opened.
    if (!(offset < oPage + cbBufferSize && oPage < offset + cbOverlaySize))
        return TRUE;

    if (bVerbose & VERBOSE_FILE)
        printf_err("Opening file %s\n", pszFileName);
    hInFile = plat_fopen(pszFileName, "rb");
    if (hInFile == nullptr) {
        print_error(pszFileName);
        return FALSE;
    }

    FILEOFFSET foStart;
    HUGEOFFSET oReadTo;
    // For an image at 0x6000 of length 0x5000 and 0x4000-byte units, the unit at 0x4000 takes file
    // bytes from 0 at buffer position 0x2000, and the unit at 0x8000 takes file bytes from 0x2000
    // at position 0.
    if (offset > oPage) {
        foStart = 0;
        oReadTo = offset - oPage;
    } else {
        foStart = oPage - offset;
        oReadTo = 0;
    }
    DWORD cbSizeToRead;
    // In that example the first unit reads 0x2000 bytes, up to its own end, and the second 0x3000,
    // up to the image's end.
    if (offset + cbOverlaySize < oPage + cbBufferSize)
        cbSizeToRead = offset + cbOverlaySize - oPage - oReadTo;
    else
        cbSizeToRead = cbBufferSize - oReadTo;

    if (bVerbose & VERBOSE_FILE)
        printf_err("Reading file %s, offset %lx - %lx into buffer %lx - %lx (flash %lx - %lx)\n",
                   pszFileName, foStart, foStart + cbSizeToRead - 1, oReadTo,
                   oReadTo + cbSizeToRead - 1, oPage, oPage + cbPageSize - 1);
    // A failed seek or read still falls through to the close. A file that ends early counts as
    // loaded, the flash bytes staying in the remainder.
    BOOL bLoaded = FALSE;
    if (plat_fseek(hInFile, foStart) != 0)
        printf_out("Failed to seek to file offset %lx\n", foStart);
    else
        bLoaded = read_file(hInFile, LhpAdd(lhpBufferBase, oReadTo), cbSizeToRead);
    if (bLoaded && (bVerbose & VERBOSE_FILE))
        printf_err("Closing file %s\n", pszFileName);
    plat_fclose(hInFile);
    hInFile = nullptr;
    return bLoaded;
}
