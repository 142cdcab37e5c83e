// The bulk-erase programmer of the 28F0x0 family: one-cycle commands at the
// byte concerned, pulses timed by us.  The whole chip is zero filled before
// its erase, since an erase of cells not at 0x00 drives them too far.
#include "zelkov/flash.h"
#include "zelkov/huge.h"
#include "zelkov/machine.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "zelkov/support.h"

constexpr BYTE CMD_READ = 0x00;
constexpr BYTE CMD_ERASE = 0x20;  // set-up, then erase
constexpr BYTE CMD_ERASE_VERIFY = 0xA0;
constexpr BYTE CMD_PROGRAM_SETUP = 0x40;
constexpr BYTE CMD_PROGRAM_VERIFY = 0xC0;
constexpr BYTE ERASED = 0xFF;
constexpr BYTE ZERO_FILL = 0x00;

// Pulse lengths and verify settling, in refresh toggles.
constexpr WORD ERASE_PULSE = 666;
constexpr WORD VERIFY_SETTLE = 2;
constexpr WORD PROGRAM_PULSE = 2;

constexpr int16_t MAX_ERASE_PULSES = 3000;
constexpr int16_t MAX_PROGRAM_PULSES = 25;
constexpr DWORD PROGRESS_STEP = 0x100;

static const char *const apszProgress[2] = {"Programming", "Verifying"};
static const char *const apszFailure[2] = {"Programing", "Verifying"};

// An erase-verify pass: from the first byte, stops at the first that is not
// yet erased.
static BOOL ChipErased(const MFID *pFlashInfo, LHP lhpFlashBase, DWORD cbPageSize)
{
    for (HUGEOFFSET o = 0; o < pFlashInfo->cbSize; o++) {
        SetFlashPage(o / cbPageSize);
        LCPVBYTE lpByte = LhpAdd(lhpFlashBase, o % cbPageSize);
        WriteByteToFlash(lpByte, CMD_ERASE_VERIFY);
        MicroDelay(VERIFY_SETTLE);
        if (plat_peekb(lpByte) != ERASED)
            return FALSE;
    }
    return TRUE;
}

// Erase pulses until a verify pass finds every byte erased.  The chip is
// left in erase-verify mode.
static BOOL EraseChip(const MFID *pFlashInfo, LHP lhpFlashBase, DWORD cbPageSize)
{
    BOOL bCompleted = FALSE;
    disable_shadowing();
    for (int16_t cPulses = 0; !bCompleted && cPulses < MAX_ERASE_PULSES; cPulses++) {
        SetFlashPage(0);
        WriteByteToFlash(lhpFlashBase, CMD_ERASE);
        WriteByteToFlash(lhpFlashBase, CMD_ERASE);
        MicroDelay(ERASE_PULSE);
        bCompleted = ChipErased(pFlashInfo, lhpFlashBase, cbPageSize);
    }
    enable_shadowing();
    return bCompleted;
}

// Program pulses until the byte reads its value, at most MAX_PROGRAM_PULSES,
// then back to read mode.  Returns the last byte read before that.  Always
// inline: the loop of each kind of pass holds it.
__attribute__((always_inline)) static inline BYTE ProgramPulses(LCPVBYTE lpByte, BYTE byTarget)
{
    BYTE byRead;
    for (int16_t cPulses = 0;; cPulses++) {
        byRead = plat_peekb(lpByte);
        if (byRead == byTarget || cPulses >= MAX_PROGRAM_PULSES)
            break;
        WriteByteToFlash(lpByte, CMD_PROGRAM_SETUP);
        WriteByteToFlash(lpByte, byTarget);
        MicroDelay(PROGRAM_PULSE);
        WriteByteToFlash(lpByte, CMD_PROGRAM_VERIFY);
        MicroDelay(PROGRAM_PULSE);
    }
    WriteByteToFlash(lpByte, CMD_READ);
    return byRead;
}

// The unit at offset 0 carries the erase of the whole chip, so it comes
// before the others.
BOOL INTEL28F0X0_Program(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                         DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize, WRQUAL eQualify)
{
    if (bVerbose & VERBOSE_FLASH)
        printf_err("Programing page from %lX-%lX\n", offset, offset + cbPageSize - 1);
    if (offset == 0 && eQualify == WRQUAL_PROGRAM && !bNoWrite) {
        // An erase would over-erase the cells a failed zero fill left
        // charged, and they would never program again.
        for (HUGEOFFSET p = 0; p < pFlashInfo->cbSize; p += cbPageSize)
            if (!INTEL28F0X0_ProgramX(pFlashInfo, lhpFlashBase, LHP_NULL, cbPageSize, p,
                                      cbPageSize, eQualify))
                return FALSE;
        printf_err("     : Erasing chip!\r");
        if (!EraseChip(pFlashInfo, lhpFlashBase, cbPageSize)) {
            printf_out("Chip failed to erase.\n");
            return FALSE;
        }
    }
    return INTEL28F0X0_ProgramX(pFlashInfo, lhpFlashBase, lhpBufferBase, cbPageSize, offset, cbSize,
                                eQualify);
}

// A pass over one page: the chip's and the buffer's first bytes, and what
// the messages say.
struct PAGEPASS {
    LHP lhpFlashBase;
    LHP lhpBufferBase;
    DWORD cbPageSize;
    DWORD ulPage;
    HUGEOFFSET offset;
    WRQUAL eQualify;
    const char *pszProgress;
};

// Out of line: each kind of pass would carry a copy.
static void ShowPageProgress(const PAGEPASS *pPass, DWORD i) __attribute__((noinline));
static void ShowPageProgress(const PAGEPASS *pPass, DWORD i)
{
    enable_shadowing();
    printf_err("%05lX: %s...\r", pPass->offset + i, pPass->pszProgress);
    disable_shadowing();
}

static void ReportByteFailed(const PAGEPASS *pPass, DWORD i, BOOL bZeroFill, BYTE byTarget,
                             BYTE byShown) __attribute__((noinline));
static void ReportByteFailed(const PAGEPASS *pPass, DWORD i, BOOL bZeroFill, BYTE byTarget,
                             BYTE byShown)
{
    enable_shadowing();
    if (bZeroFill)
        printf_out("%05lX: Zero Fill failed, read %02X\n", pPass->offset + i, byShown);
    else
        printf_out("%05lX: %s Byte %02X failed, read %02X\n", pPass->offset + i,
                   apszFailure[pPass->eQualify], byTarget, byShown);
}

// The bytes of a pass.  Always inline, and called with bZeroFill and bPulse
// fixed where it can be, so that each kind of pass is a loop of its own; a
// byte's addresses follow from its count, so that the count and the byte
// are all it keeps (in registers: under an emulator a store is the DOS
// build's slowest step).
__attribute__((always_inline)) static inline BOOL PassBytes(const PAGEPASS *pPass, BOOL bZeroFill,
                                                            BOOL bPulse)
{
    for (DWORD i = 0; i < pPass->cbPageSize; i++) {
        if (i % PROGRESS_STEP == 0)
            ShowPageProgress(pPass, i);
        LCPVBYTE lpByte = LhpAdd(pPass->lhpFlashBase, i);
        BYTE byTarget = bZeroFill ? ZERO_FILL : plat_peekb(LhpAdd(pPass->lhpBufferBase, i));
        SetFlashPage(pPass->ulPage);
        BYTE byPulsed = bPulse ? ProgramPulses(lpByte, byTarget) : 0;
        BYTE byRead = plat_peekb(lpByte);
        if (byRead != byTarget) {
            // The pulses' own last read tells what the byte would take.
            ReportByteFailed(pPass, i, bZeroFill, byTarget, bPulse ? byPulsed : byRead);
            return FALSE;
        }
    }
    return TRUE;
}

// Programs, verifies or (without a buffer) zero fills the whole page at
// offset, whatever cbSize says.
BOOL INTEL28F0X0_ProgramX(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                          DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize, WRQUAL eQualify)
{
    (void)pFlashInfo;
    (void)cbSize;
    BOOL bZeroFill = LhpIsNull(lhpBufferBase);
    BOOL bPulse = eQualify == WRQUAL_PROGRAM && !bNoWrite;
    PAGEPASS pass = {lhpFlashBase,
                     lhpBufferBase,
                     cbPageSize,
                     offset / cbPageSize,
                     offset,
                     eQualify,
                     bZeroFill ? "Zero Filling" : apszProgress[eQualify]};
    if (bVerbose & VERBOSE_FLASH)
        printf_err(bZeroFill ? "Zero filling page from offset %lX-%lX\n"
                             : "Programing page from offset %lX-%lX\n",
                   offset, offset + cbPageSize - 1);

    disable_shadowing();
    BOOL bPassed = bZeroFill ? PassBytes(&pass, TRUE, bPulse)
                   : bPulse  ? PassBytes(&pass, FALSE, TRUE)
                             : PassBytes(&pass, FALSE, FALSE);
    if (!bPassed)
        return FALSE;
    enable_shadowing();
    printf_err("%44s\r", " ");
    return TRUE;
}

// No command but read is written: the chip is put back in read mode before
// the page is selected.
BOOL INTEL28F0X0_Read(const MFID *pFlashInfo, LHP lhpBufferBase, LHP lhpFlashBase, DWORD cbPageSize,
                      HUGEOFFSET offset, DWORD cbSize)
{
    (void)pFlashInfo;
    DWORD oWindow = offset % cbPageSize;
    if (bVerbose & VERBOSE_FLASH)
        printf_err("Reading flash %lx - %lx (page %lx) into buffer at %lx - %lx...\n", offset,
                   offset + cbSize - 1, offset / cbPageSize, oWindow, oWindow + cbSize - 1);
    disable_shadowing();
    WriteByteToFlash(lhpFlashBase, CMD_READ);
    SetFlashPage(offset / cbPageSize);
    hmemcpy(lhpBufferBase, LhpAdd(lhpFlashBase, oWindow), cbSize);
    enable_shadowing();
    if (bVerbose & VERBOSE_FLASH)
        printf_err("Read Complete");
    return TRUE;
}

// 0 when the range of the chip equals the memory, 1 when a byte differs.
BOOL INTEL28F0X0_Verify(const MFID *pFlashInfo, LHP lhpBufferBase, LHP lhpFlashBase,
                        DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize)
{
    (void)pFlashInfo;
    disable_shadowing();
    WriteByteToFlash(lhpFlashBase, CMD_READ);
    SetFlashPage(offset / cbPageSize);
    BOOL bNotSame = hmemcmp(lhpBufferBase, LhpAdd(lhpFlashBase, offset % cbPageSize), cbSize);
    enable_shadowing();
    return bNotSame;
}
