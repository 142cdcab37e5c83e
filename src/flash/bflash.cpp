// The sector-erase programmer of the 29F0x0 family: sectors are erased and
// bytes programmed by the chip's own embedded algorithms, started with
// unlock-prefixed commands and followed by data polling.
#include "zelkov/flash.h"
#include "zelkov/huge.h"
#include "zelkov/machine.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "zelkov/support.h"

constexpr BYTE CMD_READ_ID = 0x90;
constexpr BYTE CMD_RESET = 0xF0;
constexpr BYTE CMD_ERASE_SETUP = 0x80;
constexpr BYTE CMD_ERASE_SECTOR = 0x30;
constexpr BYTE CMD_PROGRAM = 0xA0;
constexpr BYTE ERASED = 0xFF;

constexpr BYTE DQ7 = 0x80;  // shows the complement of the data until the operation ends
constexpr BYTE DQ5 = 0x20;  // the chip's own time limit was exceeded

// In identifier mode the third byte of a sector is its protection status.
constexpr DWORD PROTECT_STATUS_OFFSET = 2;
constexpr WORD PROGRAM_SETTLE = 2;  // refresh toggles between the data write and polling
// A chip that shows neither the data nor DQ5 is given up after twice its own
// worst case (300 us for a byte, 8 s for a sector), in refresh toggles.
constexpr DWORD PROGRAM_POLL_LIMIT = 40;
constexpr DWORD ERASE_POLL_LIMIT = 1066667ul;
constexpr DWORD PROGRESS_STEP = 0x100;

static const char *const apszLabel[2] = {"Programming", "Verifying"};

// The lines of a failed embedded operation: without and with the retry
// number, and when the retries are used up.
struct EMBEDDEDTEXT {
    const char *pszFailed;
    const char *pszFailedRetry;
    const char *pszAbort;
};

static const EMBEDDEDTEXT etErase = {
    "%05lX: Erase Failed due to timeout, Read %02X\n",
    "%05lX: Erase Failed due to timeout, Read %02X, Retry %u\n",
    "Retry Limit exceeded, aborting...\n",
};

static const EMBEDDEDTEXT etProgram = {
    "%05lX: Programming Failed due to timeout, Read %02X\n",
    "%05lX: Programming Failed due to timeout, Read %02X, Retry %u\n",
    "Exceeded retry count. Aborting...\n",
};

enum EMBEDDED { EMB_DONE, EMB_FAILED, EMB_ABORTED };

static BOOL ShowsData(BYTE byStatus, BYTE data)
{
    return ((byStatus ^ data) & DQ7) == 0;
}

// The rest of PollData, out of line: a program is mostly done by its first
// read, and the loop needs every register.
static BOOL PollDataLonger(LCPVBYTE lpDest, BYTE byStatus, BYTE data, DWORD cLimit)
    __attribute__((noinline));
static BOOL PollDataLonger(LCPVBYTE lpDest, BYTE byStatus, BYTE data, DWORD cLimit)
{
    REFRESHCOUNT rc;
    StartRefreshCount(&rc);
    byStatus = plat_poll_peekb(lpDest, byStatus, DQ7, data, DQ5, &rc, cLimit);
    if (ShowsData(byStatus, data))
        return TRUE;
    // DQ7 may have turned in the same moment as DQ5 rose or time ran out.
    return ShowsData(plat_peekb(lpDest), data);
}

// Ends when DQ7 shows the data, or when DQ5 or cLimit refresh toggles say
// that the operation will not end.  Time is counted only after the first
// read, which mostly finds a program done.
BOOL PollData(LCPVBYTE lpDest, BYTE data, DWORD cLimit)
{
    BYTE byStatus = plat_peekb(lpDest);
    if (ShowsData(byStatus, data))
        return TRUE;
    return PollDataLonger(lpDest, byStatus, data, cLimit);
}

// One start of the embedded erase of the sector at lpDest, or of the
// embedded program of bySource there, and its completion.
static inline BOOL StartAndPoll(BOOL bErase, const FLASHWINDOW *pWindow, DWORD oWindow,
                                LCPVBYTE lpDest, BYTE bySource)
{
    if (bErase) {
        FlashCommandAt(pWindow, pWindow->lhpUnlock1, CMD_ERASE_SETUP);
        FlashCommandAt(pWindow, LhpAdd(pWindow->lhpBase, oWindow), CMD_ERASE_SECTOR);
        return PollData(lpDest, ERASED, ERASE_POLL_LIMIT);
    }
    FlashCommandAt(pWindow, pWindow->lhpUnlock1, CMD_PROGRAM);
    WriteByteToFlash(lpDest, bySource);
    MicroDelay(PROGRAM_SETTLE);
    return PollData(lpDest, bySource, PROGRAM_POLL_LIMIT);
}

// What follows a failed start: its line, and up to cMaxRetries retries.
// Out of line, so that the start that succeeds passes none of these.
static EMBEDDED RetryEmbedded(BOOL bErase, const FLASHWINDOW *pWindow, DWORD oWindow,
                              LCPVBYTE lpDest, BYTE bySource, HUGEOFFSET oChip)
    __attribute__((noinline));
static EMBEDDED RetryEmbedded(BOOL bErase, const FLASHWINDOW *pWindow, DWORD oWindow,
                              LCPVBYTE lpDest, BYTE bySource, HUGEOFFSET oChip)
{
    const EMBEDDEDTEXT *pText = bErase ? &etErase : &etProgram;
    for (WORD cRetries = 0;; cRetries++) {
        if (cRetries > 0 && StartAndPoll(bErase, pWindow, oWindow, lpDest, bySource))
            return EMB_DONE;
        BYTE byRead = plat_peekb(lpDest);
        // Past its time limit the chip ignores every command until it is
        // reset, so neither a retry nor the next byte would reach it.
        FlashCommandAt(pWindow, pWindow->lhpUnlock1, CMD_RESET);
        enable_shadowing();
        printf_err("\b");
        if (cRetries > 0)
            printf_out(pText->pszFailedRetry, oChip, byRead, cRetries);
        else
            printf_out(pText->pszFailed, oChip, byRead);
        disable_shadowing();
        if (cRetries >= cMaxRetries)
            break;
    }
    if (cMaxRetries == 0)
        return EMB_FAILED;
    enable_shadowing();
    printf_out(pText->pszAbort);
    return EMB_ABORTED;
}

// Runs an embedded operation with up to cMaxRetries retries.  Called and
// left inside the bracket, except after an abort, whose line it prints.
static inline EMBEDDED RunEmbedded(BOOL bErase, const FLASHWINDOW *pWindow, DWORD oWindow,
                                   LCPVBYTE lpDest, BYTE bySource, HUGEOFFSET oChip)
{
    if (StartAndPoll(bErase, pWindow, oWindow, lpDest, bySource))
        return EMB_DONE;
    return RetryEmbedded(bErase, pWindow, oWindow, lpDest, bySource, oChip);
}

// Puts the chip in identifier mode to read the sector's protection status.
// Left inside the bracket when the sector may be written.
static BOOL SectorWritable(const FLASHWINDOW *pWindow, LCPVBYTE lpDest, HUGEOFFSET oChip)
{
    FlashCommandAt(pWindow, pWindow->lhpUnlock1, CMD_READ_ID);
    BYTE byProtect = plat_peekb(LhpAdd(lpDest, PROTECT_STATUS_OFFSET));
    FlashCommandAt(pWindow, pWindow->lhpUnlock1, CMD_RESET);
    if (byProtect == 0)
        return TRUE;
    enable_shadowing();
    printf_out("%05lX: Sector Protected!\n", oChip);
    return FALSE;
}

// The bytes of a run: where they go and come from, neither running past the
// end of its segment, the first of them already read from the buffer.
struct RUN {
    const FLASHWINDOW *pWindow;
    LCPVBYTE lpDest;
    LHP lhpSource;
    HUGEOFFSET oFirst;
    HUGEOFFSET oLast;
    BYTE byFirst;
    DWORD cbPageSize;
    const char *pszLabel;
};

// Out of line: each program loop would carry a copy.
static void ShowProgress(HUGEOFFSET oTemp, const char *pszLabel) __attribute__((noinline));
static void ShowProgress(HUGEOFFSET oTemp, const char *pszLabel)
{
    enable_shadowing();
    printf_err("%05lX: %-40s\r", oTemp, pszLabel);
    disable_shadowing();
}

// Verifies the bytes of a run; EMB_ABORTED ends the unit at a byte that
// does not verify.  Always inline, so that the loop has the registers to
// itself.  The destination offset is the one count: the chip and source
// offsets follow from it, so that a byte changes only the count and the
// byte read, both in registers (under an emulator a store is a DOS build's
// slowest step).  The count is a DWORD below 64K, its end test an
// inequality that lets the compiler know it, so that it is the address
// register itself; the byte is a WORD, for any register to hold it between
// bytes.
__attribute__((always_inline)) static inline EMBEDDED VerifyBytes(const RUN *pRun)
{
    const WORD segDest = pRun->lpDest.seg;
    const WORD segSource = pRun->lhpSource.seg;
    const HUGEOFFSET oBias = pRun->oFirst - pRun->lpDest.off;
    const WORD offSourceBias = (WORD)(pRun->lhpSource.off - pRun->lpDest.off);
    const DWORD offLast = (WORD)(pRun->lpDest.off + (WORD)(pRun->oLast - pRun->oFirst));
    DWORD offDest = pRun->lpDest.off;
    WORD bySource = pRun->byFirst;
    for (;;) {
        HUGEOFFSET oTemp = oBias + offDest;
        if (oTemp % PROGRESS_STEP == 0) {
            enable_shadowing();
            printf_err("%05lX: %-40s\r", oTemp, pRun->pszLabel);
            disable_shadowing();
        }
        BYTE byRead = plat_peekb(MakeLhp(segDest, (WORD)offDest));
        if (byRead != (BYTE)bySource) {
            enable_shadowing();
            printf_out("%05lX: Verify Byte %02X Failed, Read %02X\n", oTemp, (BYTE)bySource,
                       byRead);
            return EMB_ABORTED;
        }
        if (offDest >= offLast)
            return EMB_DONE;
        offDest++;
        bySource = plat_peekb(MakeLhp(segSource, (WORD)(offDest + offSourceBias)));
    }
}

// Programs the bytes of a run, or only shows their progress (a dry run).
// EMB_ABORTED ends the unit: a program aborted.  Always inline, and called
// with bWrite fixed, so that each kind of run is a loop of its own with the
// registers to itself.  Its count and byte are VerifyBytes's; the progress
// lines come between steps of bytes, out of line, which leaves the poll the
// registers it needs.
__attribute__((always_inline)) static inline EMBEDDED ProgramBytes(const RUN *pRun, BOOL bWrite)
{
    EMBEDDED eRun = EMB_DONE;
    const WORD segDest = pRun->lpDest.seg;
    const WORD segSource = pRun->lhpSource.seg;
    const HUGEOFFSET oBias = pRun->oFirst - pRun->lpDest.off;
    const WORD offSourceBias = (WORD)(pRun->lhpSource.off - pRun->lpDest.off);
    const DWORD offLast = (WORD)(pRun->lpDest.off + (WORD)(pRun->oLast - pRun->oFirst));
    DWORD offDest = pRun->lpDest.off;
    WORD bySource = pRun->byFirst;
    for (;;) {
        HUGEOFFSET oStep = oBias + offDest;
        if (oStep % PROGRESS_STEP == 0)
            ShowProgress(oStep, pRun->pszLabel);
        const DWORD offStepEnd = offDest + (PROGRESS_STEP - oStep % PROGRESS_STEP);
        do {
            if (bWrite) {
                HUGEOFFSET oTemp = oBias + offDest;
                EMBEDDED eResult =
                    RunEmbedded(FALSE, pRun->pWindow, oTemp % pRun->cbPageSize,
                                MakeLhp(segDest, (WORD)offDest), (BYTE)bySource, oTemp);
                if (eResult == EMB_ABORTED)
                    return EMB_ABORTED;
                if (eResult == EMB_FAILED)
                    eRun = EMB_FAILED;
            }
            if (offDest >= offLast)
                return eRun;
            offDest++;
            bySource = plat_peekb(MakeLhp(segSource, (WORD)(offDest + offSourceBias)));
        } while (offDest != offStepEnd);
    }
}

// The first offset after o that is a multiple of cbUnit.
static HUGEOFFSET NextBoundary(HUGEOFFSET o, DWORD cbUnit)
{
    return o - o % cbUnit + cbUnit;
}

// Sectors shared by two units are erased with the first of them, so the
// units come in ascending order.  A timed-out erase or program with no
// retries is reported and the unit goes on, but it is not reported done.
BOOL AMD29F0X0_Program(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                       DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize, WRQUAL eQualify)
{
    const char *pszLabel = apszLabel[eQualify];
    DWORD cbSectorSize =
        cbPageSize < pFlashInfo->cbSectorSize ? cbPageSize : pFlashInfo->cbSectorSize;
    HUGEOFFSET oLast = offset + cbSize - 1;
    DWORD pStart = offset / cbPageSize;
    DWORD pEnd = oLast / cbPageSize;
    if (pStart != pEnd) {
        printf_out(
            "%s error, can't handle more than one page at a time!\n"
            " Start page %lu end page %lu\n",
            pszLabel, pStart, pEnd);
        return FALSE;
    }
    if (bVerbose & VERBOSE_FLASH)
        printf_err(
            "%s: Flash Sector %lu-%lu, Flash offset %lX-%lX\n"
            "            Sector Size %luk, Page Size %luk\n",
            pszLabel, offset / cbSectorSize, oLast / cbSectorSize, offset, oLast,
            cbSectorSize / 1024, cbPageSize / 1024);

    BOOL bWrite = eQualify == WRQUAL_PROGRAM && !bNoWrite;
    BOOL bFailed = FALSE;
    disable_shadowing();
    SetFlashPage(pStart);
    const FLASHWINDOW fw = FlashWindow(lhpFlashBase);
    LCPVBYTE lpDest = LhpAdd(lhpFlashBase, offset % cbPageSize);
    LHP lhpSource = lhpBufferBase;
    // A run is the bytes up to the next sector or mask boundary, or to where
    // a pointer's offset would carry: what a sector start or a mask needs is
    // worked out once a run, so the bytes of a run are programmed with
    // nothing else to keep.
    for (HUGEOFFSET oTemp = offset; oTemp <= oLast;) {
        HUGEOFFSET oRunLast = NextBoundary(oTemp, cbSectorSize) - 1;
        HUGEOFFSET oSectorLast = NextBoundary(oTemp, pFlashInfo->cbSectorSize) - 1;
        if (oRunLast > oSectorLast)
            oRunLast = oSectorLast;
        if (oRunLast > oLast)
            oRunLast = oLast;
        DWORD cbInSegments = 0x10000ul - (lpDest.off > lhpSource.off ? lpDest.off : lhpSource.off);
        if (oRunLast - oTemp >= cbInSegments)
            oRunLast = oTemp + cbInSegments - 1;
        BYTE bySource = plat_peekb(lhpSource);
        BOOL bSectorStart = oTemp % pFlashInfo->cbSectorSize == 0;
        DWORD sChip = oTemp / pFlashInfo->cbSectorSize;
        if (IsSectorMasked(oTemp / cbSectorSize)) {
            // Console output may reach the BIOS's disk services, so the lines
            // are printed with the BIOS area back; a masked byte needs no flash.
            enable_shadowing();
            for (;;) {
                if (bSectorStart)
                    printf_out("%05lX: Sector %lx Masked\n", oTemp, sChip);
                else
                    printf_out("%05lX: Skipping %lx Masked\r", oTemp, sChip);
                bSectorStart = FALSE;
                oTemp++, lpDest = LhpStep(lpDest), lhpSource = LhpStep(lhpSource);
                if (oTemp > oRunLast)
                    break;
                plat_peekb(lhpSource);  // read like every other byte, though not used
            }
            disable_shadowing();
            continue;
        }
        if (bSectorStart) {
            if (bVerbose & VERBOSE_FLASH) {
                enable_shadowing();
                printf_out("%05lX: Sector %lx\n", oTemp, sChip);
                disable_shadowing();
            }
            // Only a sector about to be written needs its protection known:
            // a comparison, like a dry run, sends the chip no command.
            if (bWrite && !SectorWritable(&fw, lpDest, oTemp))
                return FALSE;
            if (bWrite) {
                EMBEDDED eResult =
                    RunEmbedded(TRUE, &fw, oTemp % cbPageSize, lpDest, ERASED, oTemp);
                if (eResult == EMB_ABORTED)
                    return FALSE;
                if (eResult == EMB_FAILED)
                    bFailed = TRUE;
            }
        }
        RUN run = {&fw, lpDest, lhpSource, oTemp, oRunLast, bySource, cbPageSize, pszLabel};
        EMBEDDED eResult = eQualify != WRQUAL_PROGRAM ? VerifyBytes(&run)
                           : bWrite                   ? ProgramBytes(&run, TRUE)
                                                      : ProgramBytes(&run, FALSE);
        if (eResult == EMB_ABORTED)
            return FALSE;
        if (eResult == EMB_FAILED)
            bFailed = TRUE;
        DWORD cbRun = oRunLast - oTemp + 1;
        oTemp += cbRun, lpDest = LhpAdd(lpDest, cbRun), lhpSource = LhpAdd(lhpSource, cbRun);
    }
    enable_shadowing();
    SetFlashPage(0);
    printf_err("%50s\r", " ");
    return !bFailed;
}

// The chip is expected in read mode; the range lies within one page.
BOOL AMD29F0X0_Read(const MFID *pFlashInfo, LHP lhpBufferBase, LHP lhpFlashBase, DWORD cbPageSize,
                    HUGEOFFSET offset, DWORD cbSize)
{
    (void)pFlashInfo;
    disable_shadowing();
    SetFlashPage(offset / cbPageSize);
    hmemcpy(lhpBufferBase, LhpAdd(lhpFlashBase, offset % cbPageSize), cbSize);
    enable_shadowing();
    return TRUE;
}
