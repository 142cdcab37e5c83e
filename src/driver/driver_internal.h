// Declarations shared by the driver's own files only.
#pragma once

#include "zelkov/flash.h"

// Exit codes of the process.
enum {
    EXIT_DONE = 0,
    EXIT_UNIDENTIFIED = 2,  // machine or flash not recognised
    EXIT_COMMAND_LINE = 3,
    EXIT_NO_BUFFER = 4,
    EXIT_IMAGE = 5,
    EXIT_DECLINED = -1  // help shown, or the user said no
};

// Keys and switch letters compare in upper case.
inline int UpperCase(int iChar)
{
    return (iChar >= 'a' && iChar <= 'z') ? iChar - 'a' + 'A' : iChar;
}

// A flash access is still open: the machine must be switched off.
[[noreturn]] void HaltUnstable(void);

// The run proper, between switching flash writes on and off.
void RunProper(void);
// Compare, program, and program and verify, once the flash is identified
// and the buffer allocated.
void ImageRun(const MFID *pFlashInfo);
// Refuses an empty image file before the flash is touched; the image
// operation is then skipped if the user goes on.
void RefuseEmptyImage(void);

// The flash range a merge file holds for an image: every erase unit the
// image touches (the whole chip on a bulk-erase chip), in whole pages.
// [*poStart, *poEnd) is what MergeToDisk writes and the operation programs.
void MergedRange(const MFID *pFlashInfo, DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize,
                 HUGEOFFSET *poStart, HUGEOFFSET *poEnd);

// Reading back: whether the flash page at oPage, whose read-back is in the
// buffer, holds the image (a mismatch reported as a compare reports it); and
// after a read, a warning when its pages all read alike.  Both leave nothing
// useful in the buffer.
BOOL FlashHoldsImage(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                     HUGEOFFSET oPage, HUGEOFFSET offset, DWORD cbSize, const char *pszImage);
void WarnIfPagesAlike(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase, WORD pStart,
                      WORD pEnd);

// The merge file as the run's journal.  JournalName gives its name (in the
// temporary directory) for the chip and the merged range; FindJournal looks
// for one left by a run that did not end well, removing one that was cut
// short before it was whole, and says what it found.
enum JOURNAL { JOURNAL_NONE, JOURNAL_WHOLE, JOURNAL_REFUSED };
const char *JournalName(const MFID *pFlashInfo, HUGEOFFSET oStart, HUGEOFFSET oEnd);
JOURNAL FindJournal(const char *pszJournal, const char *pszImage, HUGEOFFSET offset,
                    DWORD cbSize, HUGEOFFSET oStart, HUGEOFFSET oEnd);
void JournalWritten(void);
// After the operation: removed when bCompletedOk, else kept and named.
void EndJournal(void);
// The user declined: a journal this run made goes.
void DropJournal(void);
