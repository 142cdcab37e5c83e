// The machine platform layer: detection, the flash page window, the write
// switch and byte write, the shadowing bracket and exit safety.
#pragma once

#include "zelkov/types.h"

MCTYPE CheckMCType(BOOL bAlternate);
MCTYPE ForceMCType(MCTYPE eForcedType);
const char *DisplayPFA(WORD pfa, int iRadix);
extern char szDecodedPFAHex[10];
extern char szDecodedPFADec[9];

void SetFlashPage(DWORD ulPageNumber);
WORD FlashPageCount(void);  // pages the machine's page bits can select
extern DWORD ulCurrentPage;  // last page put into the hardware

void FlashWriteEnable(BOOL bEnable);
void WriteByteToFlash(LCPVBYTE lcpFlashByte, BYTE byValue);

void disable_shadowing(void);
void enable_shadowing(void);
BOOL OkToExit(void);
