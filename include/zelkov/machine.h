// The machine platform layer: detection, the flash page window, the write
// switch and byte write, the shadowing bracket and exit safety.
#pragma once

#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "zelkov/types.h"

MCTYPE CheckMCType(BOOL bAlternate);
MCTYPE ForceMCType(MCTYPE eForcedType);
const char *DisplayPFA(WORD pfa, int iRadix);
extern char szDecodedPFAHex[10];
extern char szDecodedPFADec[9];

extern DWORD ulCurrentPage;  // last page put into the hardware
// Asking for the page in use costs nothing.  That test is the body here, for
// inlining into the per-byte loops (gnu_inline: never emitted from here);
// page.cpp holds the same body as the one definition, which InlineTwins
// keeps the same, and SelectFlashPage puts a page into the hardware.
void SelectFlashPage(DWORD ulPageNumber);
inline __attribute__((gnu_inline)) void SetFlashPage(DWORD ulPageNumber)
{
    if (ulPageNumber != ulCurrentPage)
        SelectFlashPage(ulPageNumber);
}
WORD FlashPageCount(void);  // pages the machine's page bits can select
// The bytes of flash, from offset 0, that the page window reaches; pages
// beyond alias onto these.
DWORD FlashReach(void);

void FlashWriteEnable(BOOL bEnable);
// The one way a byte is written into the flash window; the Morva opens its
// ROM write gate around the store.  The body here is only for inlining into
// the per-byte loops (gnu_inline: never emitted from here); write_enable.cpp
// holds the same body as the one definition that every other call reaches,
// a symbol of its own object, which the end-to-end stand-ins can wrap
// (ld --wrap) where the core is built without inlining.  A test
// (InlineTwins) keeps the two bodies the same.
void WriteMorvaFlashGated(LCPVBYTE lcpFlashByte, BYTE byValue);
inline __attribute__((gnu_inline)) void WriteByteToFlash(LCPVBYTE lcpFlashByte, BYTE byValue)
{
    if (eMachine == MC_MORVA)
        WriteMorvaFlashGated(lcpFlashByte, byValue);
    else
        plat_pokeb(lcpFlashByte, byValue);
}

void disable_shadowing(void);
void enable_shadowing(void);
BOOL OkToExit(void);
