// The merge file as the run's journal.  It is written whole and closed
// before the first write to the flash, under a name that follows from the
// chip and the merged range, so that a run cut short (the power failing, the
// machine switched off) leaves behind what the flash should hold, and the
// next run for the same range finds it instead of merging the image with
// what the cut left.  A run that ends well removes it.
#include "zelkov/driver.h"
#include "zelkov/huge.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "driver_internal.h"

// Set when this run made the journal, which therefore holds a merge of the
// flash as this run found it.
static BOOL bJournalMade = FALSE;

// "ZEL", the chip's device code, and the range in 32 KB steps (the smallest
// page), in hex: a DOS name of eight characters, one for each chip and range.
const char *JournalName(const MFID *pFlashInfo, HUGEOFFSET oStart, HUGEOFFSET oEnd)
{
    static const char szHex[] = "0123456789ABCDEF";
    DWORD dw = (DWORD)pFlashInfo->byDev << 12 | (oStart >> 15) << 8 | oEnd >> 15;
    char szName[] = "ZEL?????";
    for (int i = 7; i >= 3; i--, dw >>= 4)
        szName[i] = szHex[dw & 15];
    return plat_tempname(szName);
}

// TRUE when the journal holds the image at its place, compared a half
// buffer at a time.
static BOOL HoldsImage(PLATFILE *hJournal, PLATFILE *hImage, HUGEOFFSET offset, DWORD cbSize,
                       HUGEOFFSET oStart)
{
    if (plat_fseek(hJournal, offset - oStart) != 0)
        return FALSE;
    DWORD cbHalf = cbPageSize / 2;
    LHP lhpImage = LhpAdd(lhpBufferBase, cbHalf);
    for (DWORD cbDone = 0; cbDone < cbSize; cbDone += cbHalf) {
        DWORD cb = cbSize - cbDone < cbHalf ? cbSize - cbDone : cbHalf;
        if (!read_file(hJournal, lhpBufferBase, cb) || !read_file(hImage, lhpImage, cb) ||
            hmemcmp(lhpBufferBase, lhpImage, cb) != 0)
            return FALSE;
    }
    return TRUE;
}

static BOOL MatchesImage(const char *pszJournal, const char *pszImage, HUGEOFFSET offset,
                         DWORD cbSize, HUGEOFFSET oStart)
{
    PLATFILE *hJournal = plat_fopen(pszJournal, "rb");
    if (hJournal == nullptr)
        return FALSE;
    PLATFILE *hImage = plat_fopen(pszImage, "rb");
    BOOL bMatches = hImage != nullptr && HoldsImage(hJournal, hImage, offset, cbSize, oStart);
    if (hImage != nullptr)
        plat_fclose(hImage);
    plat_fclose(hJournal);
    return bMatches;
}

// A journal shorter than its range was cut short while it was written, so
// the run that wrote it never reached the flash: the merge is made again.
// One of the right length that holds this image is what the flash should
// hold; anything else is refused, for only the user can tell what it is.
JOURNAL FindJournal(const char *pszJournal, const char *pszImage, HUGEOFFSET offset,
                    DWORD cbSize, HUGEOFFSET oStart, HUGEOFFSET oEnd)
{
    DWORD cbJournal;
    if (!plat_filesize(pszJournal, &cbJournal))
        return JOURNAL_NONE;
    if (cbJournal < oEnd - oStart) {
        printf_err("Merge file '%s' was left incomplete: made again\n", pszJournal);
        if (plat_remove(pszJournal))
            return JOURNAL_NONE;
        print_error(pszJournal);
        return JOURNAL_REFUSED;
    }
    if (cbJournal == oEnd - oStart &&
        MatchesImage(pszJournal, pszImage, offset, cbSize, oStart)) {
        printf_err("Programming from merge file '%s', left by a run that did not end well\n",
                   pszJournal);
        return JOURNAL_WHOLE;
    }
    printf_out("Error: Merge file '%s' does not hold this image; to finish the run that left "
               "it: -F:%s -O:%lx, else delete it\n",
               pszJournal, pszJournal, oStart);
    return JOURNAL_REFUSED;
}

void JournalWritten(void)
{
    bJournalMade = TRUE;
}

// A run that ended well has no more need of it, nor has a comparison that
// made it.  Otherwise it stays, and the last lines name it.
void EndJournal(void)
{
    if (!bCompletedOk && !(eOperation == OP_COMPARE && bJournalMade)) {
        printf_err("Merge file '%s' kept: the same command again programs from it\n",
                   pszTempFileName);
        return;
    }
    if (!plat_remove(pszTempFileName))
        print_error(pszTempFileName);
}

// Declined before the flash was touched: a merge this run made is of no use.
void DropJournal(void)
{
    if (bJournalMade)
        plat_remove(pszTempFileName);
}
