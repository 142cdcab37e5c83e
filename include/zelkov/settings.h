// Run settings, run state and machine state: process-wide variables that
// every module may read.  Who writes each one, and when, is fixed: the driver
// at start and the option parser set the run settings, detection the machine
// state, the run the run state.
#pragma once

#include "zelkov/types.h"

// Verbose categories: bits of bVerbose.
enum {
    VERBOSE_FILE = 1,
    VERBOSE_FLASH = 2,
    VERBOSE_MACHINE = 4,
    VERBOSE_MEMORY = 8,
    VERBOSE_CHECKSUM = 16
};

#define DEFAULT_FILENAME "ZELKOV.BIN"
constexpr DWORD NO_SECTOR = 0xFFFFFFFFul;

// ---- Run settings ----
extern OPCODE eOperation;
extern const char *pszFileName;
extern const char *pszOutFileName;
extern DWORD offset;
extern BOOL bConfirm;
extern BOOL bDieForFatal;
extern int16_t bVerbose;
extern BOOL bAlternate;
extern BOOL bCardProm;
extern BOOL bKVTREnable;
extern LHP lhpMainFlashBase;
extern BOOL bNoWrite;
extern BOOL bSectorMask;
extern DWORD oSectorProtect;
extern WORD cMaxRetries;
extern BOOL bBanner;
extern BOOL bPauseFail;
extern BOOL bPausePass;
extern DWORD cbPageSize;
extern DWORD cbChecksumSize;

// ---- Run state ----
extern const char *pszProgName;
extern const char *pszTempFileName;
extern LHP lhpBufferBase;
extern BOOL bCompletedOk;

// ---- Machine and chipset state ----
extern MCTYPE eMachine;
extern CACHEMODE eCacheMode;
extern WORD pciDevNumQuarl591;
extern WORD pciDevNumQuarl593;
extern WORD pciDevNumTavrekBCU;
extern WORD pciDevNumTavrekPCEB;
extern WORD pciDevNumTriton;
extern WORD pciDevNumI371;
extern WORD pciDevNumOPB;
extern WORD pciDevNumOMC;
extern WORD wdGPCS;
extern DWORD dwHiAXS;
extern DWORD dwHiATR;
extern BYTE byROMSET;
extern BYTE byROMSET2;
extern BYTE byEATR;
extern BYTE byFATR;
extern BYTE byEAXS;
extern BYTE byFAXS;
extern BYTE byE0ATR;
extern BYTE byE8ATR;
extern BYTE byFXATR;
extern BYTE byE0OPB;
extern BYTE byE8OPB;
extern BYTE byFXOPB;
extern BYTE byE0OMC;
extern BYTE byE8OMC;
extern BYTE byFXOMC;
extern BOOL bSafeToExit;

extern const char *const apszOperation[4];
extern const char szWhat[];

// TRUE when programming and verifying must skip every byte of the sector.
// Inline: asked once a byte.
static inline BOOL IsSectorMasked(DWORD sSector)
{
    if (bSectorMask)
        return sSector != oSectorProtect;
    return sSector == oSectorProtect;
}
