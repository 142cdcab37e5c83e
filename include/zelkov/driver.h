// The driver: command line and help, prompts and fatal exit, the image
// transfers between file, buffer and flash.
#pragma once

#include "zelkov/flash.h"
#include "zelkov/platform.h"

void ParseArguments(int16_t argc, char **argv);
DWORD ahtol(const char *pszAsciiHex);
void Usage(void);
void Usage2(void);

void Confirm(void);
void Die(WORD usReturnCode);

BOOL LoadBuffer(const MFID *pFlashInfo, LHP lhpBufferBase, LHP lhpFlashBase, HUGEOFFSET oPage,
                DWORD cbPageSize, DWORD cbBufferSize, HUGEOFFSET offset, DWORD cbOverlaySize,
                const char *pszFileName);
extern PLATFILE *hInFile;

BOOL read_file(PLATFILE *hFile, LHP lhpBuffer, DWORD cbReadSize);
BOOL write_file(PLATFILE *hFile, LHP lhpBuffer, DWORD cbWriteSize);

BOOL FlashToDisk(const char *pszOutFileName, const MFID *pFlashInfo, LHP lhpBufferBase,
                 LHP lhpFlashBase, HUGEOFFSET offset, DWORD cbSize);
BOOL DiskToFlash(const char *pszFileName, const MFID *pFlashInfo, LHP lhpFlashBase,
                 LHP lhpBufferBase, HUGEOFFSET offset, DWORD cbSize, WRQUAL eQualify);
// With an image file, each page read back is also compared with it.
BOOL ChecksumFlash(const MFID *pFlashInfo, LHP lhpFlashBase, LHP lhpBufferBase,
                   HUGEOFFSET offset, DWORD cbSize, const char *pszImage);
BOOL CheckChecksum(LHP lhpBuffer, DWORD cbSize);
BOOL MergeToDisk(const char *pszOutFileName, const char *pszInFileName, const MFID *pFlashInfo,
                 LHP lhpBufferBase, LHP lhpFlashBase, DWORD cbPageSize, HUGEOFFSET offset,
                 DWORD cbSize);
