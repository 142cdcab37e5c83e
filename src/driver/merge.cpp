// Merging a partial image with the flash around it, for chips whose erase
// unit is larger than a page: programming any page of such a unit erases
// all of it, so the merge file carries back every byte the erase takes.
#include "zelkov/driver.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "driver_internal.h"

// The larger of the sector and the page is a whole number of both.
void MergedRange(const MFID *pFlashInfo, DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize,
                 HUGEOFFSET *poStart, HUGEOFFSET *poEnd)
{
    DWORD cbUnit =
        pFlashInfo->cbSectorSize > cbPageSize ? pFlashInfo->cbSectorSize : cbPageSize;
    *poStart = offset / cbUnit * cbUnit;
    *poEnd = ((offset + cbSize - 1) / cbUnit + 1) * cbUnit;
}

static BOOL MergePages(PLATFILE *hTempFile, const char *pszInFileName, const MFID *pFlashInfo,
                       LHP lhpBufferBase, LHP lhpFlashBase, DWORD cbPageSize, HUGEOFFSET offset,
                       DWORD cbSize, HUGEOFFSET oStart, HUGEOFFSET oEnd)
{
    for (HUGEOFFSET oCurrent = oStart; oCurrent < oEnd; oCurrent += cbPageSize) {
        if (!LoadBuffer(pFlashInfo, lhpBufferBase, lhpFlashBase, oCurrent, cbPageSize, cbPageSize,
                        offset, cbSize, pszInFileName)) {
            printf_out("Failed to load buffer for %lx - %lx\n", oCurrent,
                       oCurrent + cbPageSize - 1);
            return FALSE;
        }
        if (!write_file(hTempFile, lhpBufferBase, cbPageSize))
            return FALSE;
    }
    return TRUE;
}

// The file is made new ("wx"): never written through a name that someone
// else created after it was chosen.  A file that could not be written whole
// is removed: the merge file is the run's journal, and a journal must be
// whole.
BOOL MergeToDisk(const char *pszOutFileName, const char *pszInFileName, const MFID *pFlashInfo,
                 LHP lhpBufferBase, LHP lhpFlashBase, DWORD cbPageSize, HUGEOFFSET offset,
                 DWORD cbSize)
{
    HUGEOFFSET oStart;
    HUGEOFFSET oEnd;
    MergedRange(pFlashInfo, cbPageSize, offset, cbSize, &oStart, &oEnd);
    if (bVerbose & VERBOSE_FILE)
        printf_err("Creating temporary file %s\n", pszOutFileName);
    PLATFILE *hTempFile = plat_fopen(pszOutFileName, "wx");
    if (hTempFile == nullptr) {
        print_error(pszOutFileName);
        return FALSE;
    }
    printf_err("Merging flash %lx - %lx (%lx - %lx)with file '%s' to file '%s'\n", oStart,
               oEnd - 1, offset, offset + cbSize - 1, pszInFileName, pszOutFileName);
    BOOL bMerged = MergePages(hTempFile, pszInFileName, pFlashInfo, lhpBufferBase, lhpFlashBase,
                              cbPageSize, offset, cbSize, oStart, oEnd);
    plat_fclose(hTempFile);
    if (!bMerged)
        plat_remove(pszOutFileName);
    return bMerged;
}
