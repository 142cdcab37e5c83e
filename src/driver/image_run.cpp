// Comparing, programming, and programming and verifying: the image is checked
// against the chip, a partial image on a chip whose erase unit is larger than
// a page is merged with the flash around it, the user confirms, the operation
// runs and the result is shown.  When the user goes on past a fatal error that
// left no image to work from (or no buffer), the operation is skipped and the
// run ends as a failure; past an unidentified chip a program run writes
// nothing and ends as a failure too.
#include "zelkov/banner.h"
#include "zelkov/driver.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "driver_internal.h"
#include "result.h"

// Where the operation puts the file: the flash offset of its first byte, and
// its length.  A merge file starts at its merged range, not at -O.
static HUGEOFFSET oImage = 0;
static DWORD cbImage = 0;

// Set when an empty image was refused before the run reached the flash.
static BOOL bImageRefused = FALSE;

static BOOL RefuseImage(void)
{
    Die(EXIT_IMAGE);
    return FALSE;
}

void RefuseEmptyImage(void)
{
    DWORD file_length;
    if (plat_filesize(pszFileName, &file_length) && file_length == 0) {
        printf_out("Error: Image file '%s' is empty, nothing to do\n", pszFileName);
        RefuseImage();
        bImageRefused = TRUE;
    }
}

// The end is tested without wrapping past 4 GB.
static BOOL CheckImage(const MFID *pFlashInfo)
{
    DWORD file_length;
    if (!plat_filesize(pszFileName, &file_length)) {
        print_error(pszFileName);
        return RefuseImage();
    }
    if (file_length > pFlashInfo->cbSize || offset > pFlashInfo->cbSize - file_length) {
        printf_out(
            "Error: Size descrepancy. File image (%lx - %lx) outside flash range (%lx - %lx)\n",
            offset, offset + file_length, (DWORD)0, pFlashInfo->cbSize);
        return RefuseImage();
    }
    oImage = offset;
    cbImage = file_length;
    return TRUE;
}

// Programming any page of an erase unit larger than a page erases the rest
// of it too; a whole-chip image carries every byte itself.
static BOOL NeedsMerge(const MFID *pFlashInfo)
{
    return cbImage != pFlashInfo->cbSize && pFlashInfo->cbSectorSize > cbPageSize;
}

// Programming a unit erases its whole sector: with a selected sector smaller
// than the erase sector the other part would be erased and never written,
// and a chip that erases only as a whole has no sector to leave out.
static BOOL CheckSectorOptions(const MFID *pFlashInfo)
{
    if (eOperation == OP_COMPARE || oSectorProtect == NO_SECTOR)
        return TRUE;
    if (pFlashInfo->cbSectorSize == pFlashInfo->cbSize)
        printf_out(
            "Error: Sector options need a chip that erases by sectors: the %s erases "
            "only the whole chip\n",
            pFlashInfo->pszDescription);
    else if (pFlashInfo->cbSectorSize > cbPageSize)
        printf_out(
            "Error: Sector options need erase sectors no larger than the window: the %s erases "
            "%luk at a time, the window shows %luk\n",
            pFlashInfo->pszDescription, pFlashInfo->cbSectorSize / 1024, cbPageSize / 1024);
    else
        return TRUE;
    return RefuseImage();
}

// Pages the page bits cannot select alias onto those they can: a program
// there would overwrite the flash it can reach and then read it back as if
// it had succeeded.
static BOOL CheckReach(const MFID *pFlashInfo)
{
    HUGEOFFSET oStart = oImage;
    HUGEOFFSET oEnd = oImage + cbImage;
    if (NeedsMerge(pFlashInfo))
        MergedRange(pFlashInfo, cbPageSize, oImage, cbImage, &oStart, &oEnd);
    DWORD cbReach = FlashReach();
    if (oEnd <= cbReach)
        return TRUE;
    printf_out(
        "Error: Flash offsets %lx - %lx lie beyond what this machine's flash window reaches "
        "(%lx - %lx)\n",
        oStart, oEnd - 1, (DWORD)0, cbReach - 1);
    return RefuseImage();
}

// From here on the operation works from the merge file, placed where its
// first byte was read, over its whole length: made now, or left whole by a
// run that did not end well.
static BOOL MergeImage(const MFID *pFlashInfo)
{
    HUGEOFFSET oStart;
    HUGEOFFSET oEnd;
    MergedRange(pFlashInfo, cbPageSize, offset, cbImage, &oStart, &oEnd);
    pszTempFileName = JournalName(pFlashInfo, oStart, oEnd);
    if (pszTempFileName == nullptr) {
        print_error("Temporary file");
        return RefuseImage();
    }
    JOURNAL eJournal = FindJournal(pszTempFileName, pszFileName, offset, cbImage, oStart, oEnd);
    if (eJournal == JOURNAL_REFUSED)
        return RefuseImage();
    if (eJournal == JOURNAL_NONE) {
        if (bVerbose & (VERBOSE_FILE | VERBOSE_FLASH))
            printf_err("Must erase more than %luk bytes, saving to disk file '%s'\n",
                       cbPageSize / 1024, pszTempFileName);
        if (!MergeToDisk(pszTempFileName, pszFileName, pFlashInfo, lhpBufferBase,
                         lhpMainFlashBase, cbPageSize, offset, cbImage))
            return RefuseImage();
        JournalWritten();
    }
    oImage = oStart;
    cbImage = oEnd - oStart;
    pszFileName = pszTempFileName;
    return TRUE;
}

static BOOL Transfer(const MFID *pFlashInfo, WRQUAL eQualify)
{
    return DiskToFlash(pszFileName, pFlashInfo, lhpMainFlashBase, lhpBufferBase, oImage, cbImage,
                       eQualify);
}

// With a sector selected: every sector but that one, then that one alone,
// so on a sector-erase chip it is written last.
static BOOL ProgramAndVerify(const MFID *pFlashInfo)
{
    bSectorMask = 0;
    if (!Transfer(pFlashInfo, WRQUAL_PROGRAM) || !Transfer(pFlashInfo, WRQUAL_VERIFY))
        return FALSE;
    if (oSectorProtect == NO_SECTOR)
        return TRUE;
    bSectorMask = 1;
    return Transfer(pFlashInfo, WRQUAL_PROGRAM) && Transfer(pFlashInfo, WRQUAL_VERIFY);
}

static BOOL RunOperation(const MFID *pFlashInfo)
{
    if (eOperation == OP_PROGRAM_VERIFY)
        return ProgramAndVerify(pFlashInfo);
    return Transfer(pFlashInfo, eOperation == OP_COMPARE ? WRQUAL_VERIFY : WRQUAL_PROGRAM);
}

void ImageRun(const MFID *pFlashInfo)
{
    BOOL bReady = !bImageRefused && !LhpIsNull(lhpBufferBase) && CheckImage(pFlashInfo) &&
                  CheckSectorOptions(pFlashInfo) && CheckReach(pFlashInfo) &&
                  (!NeedsMerge(pFlashInfo) || MergeImage(pFlashInfo));
    if (bReady) {
        printf_err("%s flash at offset %lx - %lx with file '%s'", apszOperation[eOperation],
                   oImage, oImage + cbImage - 1, pszFileName);
        Confirm();
    }
    bCompletedOk = bReady && RunOperation(pFlashInfo);
    // Nothing was written: the flash is not programmed, whatever the pass said.
    if (bWritesWithheld && eOperation != OP_COMPARE)
        bCompletedOk = FALSE;
    ReportResult();
    if (bReady && pszFileName == pszTempFileName)
        EndJournal();
    if (bBanner && eOperation != OP_COMPARE) {
        if (bCompletedOk)
            banner_pass(bPausePass);
        else
            banner_fail(bPauseFail);
    }
}
