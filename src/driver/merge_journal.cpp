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

constexpr int CCH_JOURNAL_HASH = 5;  // after "ZEL": a DOS name of eight

static DWORD HashDword(DWORD dwHash, DWORD dwValue)
{
    for (int i = 0; i < 4; i++) {
        dwHash = (dwHash ^ (BYTE)(dwValue >> (8 * i))) * 16777619ul;
    }
    return dwHash;
}

const char *JournalName(const MFID *pFlashInfo, HUGEOFFSET oStart, HUGEOFFSET oEnd)
{
    DWORD dwHash = 2166136261ul;
    dwHash = HashDword(dwHash, (DWORD)pFlashInfo->byMft << 8 | pFlashInfo->byDev);
    dwHash = HashDword(dwHash, pFlashInfo->cbSize);
    dwHash = HashDword(dwHash, oStart);
    dwHash = HashDword(dwHash, oEnd);
    static const char szDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char szName[] = "ZEL?????";
    for (int i = 0; i < CCH_JOURNAL_HASH; i++) {
        szName[3 + i] = szDigits[dwHash % 36];
        dwHash /= 36;
    }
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
        printf_err("Removing merge file '%s', left incomplete before the flash was touched\n",
                   pszJournal);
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
    printf_out("Error: Merge file '%s', left by a run that did not end well, does not hold "
               "this image at offset %lx\n",
               pszJournal, offset);
    printf_out("If it holds what the flash should, program it with -F:%s -O:%lx; else delete "
               "it\n",
               pszJournal, oStart);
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
