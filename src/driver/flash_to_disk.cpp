// The read operation: the flash, a page at a time through the transfer
// buffer, into a new file.
#include "zelkov/driver.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"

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
    return TRUE;
}

// Nothing is created or truncated before the user's yes.  The file is
// closed on every way back, so its bytes are on disk when the result shows.
BOOL FlashToDisk(const char *pszOutFileName, const MFID *pFlashInfo, LHP lhpBufferBase,
                 LHP lhpFlashBase, HUGEOFFSET offset, DWORD cbSize)
{
    printf_err("Copy whole of flash to file '%s'", pszOutFileName);
    Confirm();
    PLATFILE *hOutFile = plat_fopen(pszOutFileName, "wb");
    if (hOutFile == nullptr) {
        print_error(pszOutFileName);
        return FALSE;
    }
    BOOL bCopied = CopyPages(hOutFile, pFlashInfo, lhpBufferBase, lhpFlashBase, offset, cbSize);
    plat_fclose(hOutFile);
    return bCopied;
}
