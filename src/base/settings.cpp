// The process-wide variables.  Only bAlternate, bKVTREnable, lhpMainFlashBase
// and bSafeToExit have a meaningful value at load; the driver gives every other
// run setting its start value before it parses the command line.
#include "zelkov/settings.h"

OPCODE eOperation = OP_READ;
const char *pszFileName = nullptr;
const char *pszOutFileName = nullptr;
DWORD offset = 0;
BOOL bConfirm = 0;
BOOL bDieForFatal = 0;
int16_t bVerbose = 0;
BOOL bAlternate = 0;
BOOL bCardProm = 0;
BOOL bKVTREnable = 0;
LHP lhpMainFlashBase = {0x0000, 0xE000};
BOOL bNoWrite = 0;
BOOL bSectorMask = 0;
DWORD oSectorProtect = 0;
WORD cMaxRetries = 0;
BOOL bBanner = 0;
BOOL bPauseFail = 0;
BOOL bPausePass = 0;
DWORD cbPageSize = 0;
DWORD cbChecksumSize = 0;

const char *pszProgName = nullptr;
const char *pszTempFileName = nullptr;
LHP lhpBufferBase = {0, 0};
BOOL bCompletedOk = 0;

MCTYPE eMachine = MC_UNKNOWN;
CACHEMODE eCacheMode = CACHE_OFF;
WORD pciDevNumQuarl591 = 0;
WORD pciDevNumQuarl593 = 0;
WORD pciDevNumTavrekBCU = 0;
WORD pciDevNumTavrekPCEB = 0;
WORD pciDevNumTriton = 0;
WORD pciDevNumI371 = 0;
WORD pciDevNumOPB = 0;
WORD pciDevNumOMC = 0;
WORD wdGPCS = 0;
DWORD dwHiAXS = 0;
DWORD dwHiATR = 0;
BYTE byROMSET = 0;
BYTE byROMSET2 = 0;
BYTE byEATR = 0;
BYTE byFATR = 0;
BYTE byEAXS = 0;
BYTE byFAXS = 0;
BYTE byE0ATR = 0;
BYTE byE8ATR = 0;
BYTE byFXATR = 0;
BYTE byE0OPB = 0;
BYTE byE8OPB = 0;
BYTE byFXOPB = 0;
BYTE byE0OMC = 0;
BYTE byE8OMC = 0;
BYTE byFXOMC = 0;
BOOL bSafeToExit = 1;

const char *const apszOperation[4] = {"Reading", "Comparing", "Programming",
                                      "Programming"};

const char szWhat[] =
    "@(#) zelkov BIOS flash utility   version 1.0   22 Dec 2026   ";
