// The read operation: the flash, a page at a time through the transfer
// buffer, into a new file.
#include "zelkov/driver.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "driver_internal.h"

// Whole pages: a range that starts or ends inside a page takes all of it.
static BOOL CopyPages(PLATFILE *hOutFile, const MFID *pFlashInfo, LHP lhpBufferBase,
                      LHP lhpFlashBase, HUGEOFFSET offset, DWORD cbSize)
{
    WORD pStart = (WORD)(offset / cbPageSize);
    WORD pEnd = (WORD)((offset + cbSize - 1) / cbPageSize + 1);
    printf_err("Reading Flash: offset %lx - %lx, Page %u-%u\n", offset, offset + cbSize - 1, pStart,
               (WORD)(pEnd - 1));
    for (WORD pCurrent = pStart; pCurrent < pEnd; pCurrent++) {
        HUGEOFFSET oCurrent = (DWORD)pCurrent * cbPageSize;
        if (!LoadBuffer(pFlashInfo, lhpBufferBase, lhpFlashBase, oCurrent, cbPageSize, cbPageSize,
                        0, 0, nullptr)) {
            printf_out("Failed to load buffer for %lx - %lx\n", oCurrent,
                       oCurrent + cbPageSize - 1);
            return FALSE;
        }
        if (!write_file(hOutFile, lhpBufferBase, cbPageSize))
            return FALSE;
    }
    WarnIfPagesAlike(pFlashInfo, lhpFlashBase, lhpBufferBase, pStart, pEnd);
    return TRUE;
}

// Copies into a file made open, and closes it, so that its bytes are on
// disk when the result shows.
static BOOL CopyAndClose(PLATFILE *hOutFile, const MFID *pFlashInfo, LHP lhpBufferBase,
                         LHP lhpFlashBase, HUGEOFFSET offset, DWORD cbSize)
{
    BOOL bCopied = CopyPages(hOutFile, pFlashInfo, lhpBufferBase, lhpFlashBase, offset, cbSize);
    plat_fclose(hOutFile);
    return bCopied;
}

// A device or a pipe takes the bytes as they come.
static BOOL CopyInPlace(const char *pszOutFileName, const MFID *pFlashInfo, LHP lhpBufferBase,
                        LHP lhpFlashBase, HUGEOFFSET offset, DWORD cbSize)
{
    PLATFILE *hOutFile = plat_fopen(pszOutFileName, "wb");
    if (hOutFile == nullptr) {
        print_error(pszOutFileName);
        return FALSE;
    }
    return CopyAndClose(hOutFile, pFlashInfo, lhpBufferBase, lhpFlashBase, offset, cbSize);
}

// A copy that did not finish is taken away, so that no file under the
// backup's name is ever less than a whole backup.
static void DiscardCopy(const char *pszTempName, const char *pszOutFileName, BOOL bExisted)
{
    if (!plat_remove(pszTempName)) {
        print_error(pszTempName);
        printf_out("No backup made: '%s' is a partial copy, not a backup; delete it\n",
                   pszTempName);
    } else if (bExisted) {
        printf_out("No backup made: '%s' holds what it held before\n", pszOutFileName);
    } else {
        printf_out("No backup made: there is no file '%s'\n", pszOutFileName);
    }
}

// Nothing is created or truncated before the user's yes.  The copy is made
// under a new name beside the backup's and takes the backup's name only
// once it is whole, so a full or failing disk, or a run stopped half way,
// leaves the whole backup or none under that name.
BOOL FlashToDisk(const char *pszOutFileName, const MFID *pFlashInfo, LHP lhpBufferBase,
                 LHP lhpFlashBase, HUGEOFFSET offset, DWORD cbSize)
{
    printf_err("Copy whole of flash to file '%s'", pszOutFileName);
    Confirm();
    BOOL bExisted = plat_exists(pszOutFileName);
    DWORD cbExisting;
    if (bExisted && !plat_filesize(pszOutFileName, &cbExisting))
        return CopyInPlace(pszOutFileName, pFlashInfo, lhpBufferBase, lhpFlashBase, offset, cbSize);
    const char *pszTempName = nullptr;
    PLATFILE *hOutFile = nullptr;
    if ((!bExisted || plat_writable(pszOutFileName)) &&
        (pszTempName = plat_tempnam_beside(pszOutFileName, "ZEL")) != nullptr)
        hOutFile = plat_fopen(pszTempName, "wx");
    if (hOutFile == nullptr) {
        print_error(pszOutFileName);
        return FALSE;
    }
    if (!CopyAndClose(hOutFile, pFlashInfo, lhpBufferBase, lhpFlashBase, offset, cbSize)) {
        DiscardCopy(pszTempName, pszOutFileName, bExisted);
        return FALSE;
    }
    if (!plat_replace(pszTempName, pszOutFileName)) {
        print_error(pszOutFileName);
        printf_out("The whole backup is in '%s', not under the name '%s'\n", pszTempName,
                   pszOutFileName);
        return FALSE;
    }
    return TRUE;
}
