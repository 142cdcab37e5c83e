// Flash devices: the device record, identification, the sector-erase
// (29F0x0) and bulk-erase (28F0x0) programmers and the device table.
#pragma once

#include "zelkov/huge.h"
#include "zelkov/machine.h"
#include "zelkov/settings.h"
#include "zelkov/types.h"

typedef int16_t WRQUAL;  // eQualify: 0 program, 1 verify
enum { WRQUAL_PROGRAM = 0, WRQUAL_VERIFY = 1 };

struct _mfctids;
typedef struct _mfctids MFID;

typedef BOOL (*PFNREAD)(const MFID *pFlashInfo, LHP lhpBufferBase, LHP lhpFlashBase,
                        DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize);
typedef BOOL (*PFNPROGRAM)(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                           DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize,
                           WRQUAL eQualify);

struct _mfctids {
    const char *pszDescription;
    BYTE byMft;
    BYTE byDev;
    DWORD cbSize;
    DWORD cbSectorSize;
    PFNREAD pfnRead;
    PFNPROGRAM pfnProgram;
};

// identification (machine module)
constexpr DWORD UNLOCK_ADDRESS_1 = 0x5555;
constexpr DWORD UNLOCK_ADDRESS_2 = 0x2AAA;

// A window and its unlock addresses, worked out once for its many commands.
// The offsets are within the window, so a command lands in whichever page is
// selected.
struct FLASHWINDOW {
    LHP lhpBase;
    LHP lhpUnlock1;  // also where a 29F0x0 takes its commands
    LHP lhpUnlock2;
};

static inline FLASHWINDOW FlashWindow(LHP lhpFlashBase)
{
    FLASHWINDOW fw = {lhpFlashBase, LhpAdd(lhpFlashBase, UNLOCK_ADDRESS_1),
                      LhpAdd(lhpFlashBase, UNLOCK_ADDRESS_2)};
    return fw;
}

// Inline: a programmed byte takes one.
static inline void FlashCommandAt(const FLASHWINDOW *pWindow, LHP lhpCommand, BYTE byCommand)
{
    if (bNoWrite)
        return;
    WriteByteToFlash(pWindow->lhpUnlock1, 0xAA);
    WriteByteToFlash(pWindow->lhpUnlock2, 0x55);
    WriteByteToFlash(lhpCommand, byCommand);
}

static inline void FlashCommand(LHP lhpFlashBase, DWORD offset, BYTE byCommand)
{
    FLASHWINDOW fw = FlashWindow(lhpFlashBase);
    FlashCommandAt(&fw, LhpAdd(lhpFlashBase, offset), byCommand);
}
const MFID *FlashPresent(LHP lhpFlashBase, const MFID *aMfctIds, int16_t numentries);

// bflash module
BOOL PollData(LCPVBYTE lpDest, BYTE data, DWORD cLimit);
BOOL AMD29F0X0_Read(const MFID *pFlashInfo, LHP lhpBufferBase, LHP lhpFlashBase,
                    DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize);
BOOL AMD29F0X0_Program(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                       DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize, WRQUAL eQualify);

// iflash module
BOOL INTEL28F0X0_Read(const MFID *pFlashInfo, LHP lhpBufferBase, LHP lhpFlashBase,
                      DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize);
BOOL INTEL28F0X0_Program(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                         DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize,
                         WRQUAL eQualify);
BOOL INTEL28F0X0_ProgramX(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                          DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize,
                          WRQUAL eQualify);
BOOL INTEL28F0X0_Verify(const MFID *pFlashInfo, LHP lhpBufferBase, LHP lhpFlashBase,
                        DWORD cbPageSize, HUGEOFFSET offset, DWORD cbSize);

// the device table (driver)
constexpr int16_t NUM_MFIDS = 5;
extern const MFID aMfids[NUM_MFIDS];
