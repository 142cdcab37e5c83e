// Files through DOS handles: open, create, read, write, seek and close,
// file status and access checks, and temporary names.  Far buffers move in
// pieces that never cross the end of a segment.
#include "zelkov/platform.h"
#include "dos.h"

struct PLATFILE {
    WORD wHandle;
    BOOL bOpen;
    BOOL bError;
};

constexpr int MAX_FILES = 4;
static PLATFILE aFiles[MAX_FILES];

struct OPENMODE {
    const char *pszMode;
    WORD wAx;  // function, and the access code for 3Dh
};

static const OPENMODE aModes[] = {
    {"rb", 0x3D00},  // open for reading
    {"wb", 0x3C00},  // create or truncate
    {"wx", 0x5B00},  // create a new file, fails when the name exists
};

static BOOL SameText(const char *psz1, const char *psz2)
{
    while (*psz1 != '\0' && *psz1 == *psz2) {
        psz1++;
        psz2++;
    }
    return *psz1 == *psz2;
}

// A call that may fail: on failure the DOS error is kept for plat_strerror.
static BOOL Call(DOSREGS *pRegs)
{
    if (!dos_call(pRegs))
        return TRUE;
    dos_set_error(pRegs->ax);
    return FALSE;
}

// A call on a name (DS:DX); a file it creates has no attributes (CX 0).
static BOOL NameCall(WORD wAx, const char *pszName, DOSREGS *pRegs)
{
    *pRegs = {};
    pRegs->ax = wAx;
    pRegs->dx = (WORD)(DWORD)pszName;
    return Call(pRegs);
}

static void CloseHandle(WORD wHandle)
{
    DOSREGS r = {};
    r.ax = 0x3E00;
    r.bx = wHandle;
    Call(&r);
}

PLATFILE *plat_fopen(const char *pszName, const char *pszMode)
{
    const OPENMODE *pMode = nullptr;
    for (const OPENMODE &m : aModes)
        if (SameText(m.pszMode, pszMode))
            pMode = &m;
    PLATFILE *pFile = nullptr;
    for (PLATFILE &f : aFiles)
        if (!f.bOpen)
            pFile = &f;
    if (pMode == nullptr) {
        dos_set_error(DOSERR_INVALID_DATA);
        return nullptr;
    }
    if (pFile == nullptr) {
        dos_set_error(DOSERR_TOO_MANY_FILES);
        return nullptr;
    }
    DOSREGS r;
    if (!NameCall(pMode->wAx, pszName, &r))
        return nullptr;
    pFile->wHandle = r.ax;
    pFile->bOpen = TRUE;
    pFile->bError = FALSE;
    return pFile;
}

// Reads (3Fh) or writes (40h) cb bytes at lhp, a piece at a time; the bytes
// moved, short at the end of a file or of the disk.
static WORD Transfer(BYTE byFunction, LHP lhp, WORD cb, PLATFILE *pFile)
{
    WORD cbDone = 0;
    while (cbDone < cb) {
        DWORD dwFlat = LhpFlat(lhp) + cbDone;
        WORD wSeg = (WORD)(dwFlat >> 4);
        WORD wOff = (WORD)(dwFlat & 0xF);
        WORD cbPiece = cb - cbDone;
        if (cbPiece > 0xFFF0)
            cbPiece = 0xFFF0;  // from an offset below 16, within the segment
        DOSREGS r = {};
        r.ax = (WORD)(byFunction << 8);
        r.bx = pFile->wHandle;
        r.cx = cbPiece;
        r.dx = wOff;
        if (dos_call_far(&r, wSeg)) {
            dos_set_error(r.ax);
            pFile->bError = TRUE;
            break;
        }
        cbDone += r.ax;
        if (r.ax < cbPiece)
            break;
    }
    return cbDone;
}

WORD plat_fread(LHP lhpBuffer, WORD cb, PLATFILE *pFile)
{
    return Transfer(0x3F, lhpBuffer, cb, pFile);
}

WORD plat_fwrite(LHP lhpBuffer, WORD cb, PLATFILE *pFile)
{
    WORD cbWritten = Transfer(0x40, lhpBuffer, cb, pFile);
    // DOS reports a full disk only as a short count.
    if (cbWritten < cb && !pFile->bError) {
        dos_set_error(DOSERR_DISK_FULL);
        pFile->bError = TRUE;
    }
    return cbWritten;
}

static BOOL Seek(WORD wHandle, BYTE byOrigin, DWORD dwPosition, DWORD *pdwResult)
{
    DOSREGS r = {};
    r.ax = (WORD)(0x4200 | byOrigin);
    r.bx = wHandle;
    r.cx = (WORD)(dwPosition >> 16);
    r.dx = (WORD)dwPosition;
    if (!Call(&r))
        return FALSE;
    *pdwResult = (DWORD)r.dx << 16 | r.ax;
    return TRUE;
}

int plat_fseek(PLATFILE *pFile, DWORD dwPosition)
{
    DWORD dwAt;
    return Seek(pFile->wHandle, 0, dwPosition, &dwAt) ? 0 : -1;
}

BOOL plat_ferror(PLATFILE *pFile)
{
    return pFile->bError;
}

void plat_fclose(PLATFILE *pFile)
{
    if (!pFile->bOpen)
        return;
    CloseHandle(pFile->wHandle);
    pFile->bOpen = FALSE;
}

constexpr WORD ATTRIBUTE_DIRECTORY = 0x10;

// The attributes (4300h) of a name that exists.
static BOOL Attributes(const char *pszName, WORD *pwAttributes)
{
    DOSREGS r;
    if (!NameCall(0x4300, pszName, &r))
        return FALSE;
    *pwAttributes = r.cx;
    return TRUE;
}

constexpr WORD DEVICE_INFO_DEVICE = 0x80;

// A file of the disk, not a directory or a device, open with access code
// byAccess (3Dh).
static BOOL OpenRegular(const char *pszName, BYTE byAccess, WORD *pwHandle)
{
    WORD wAttributes;
    if (!Attributes(pszName, &wAttributes))
        return FALSE;
    if (wAttributes & ATTRIBUTE_DIRECTORY) {
        dos_set_error(DOSERR_IS_DIRECTORY);
        return FALSE;
    }
    DOSREGS r;
    if (!NameCall((WORD)(0x3D00 | byAccess), pszName, &r))
        return FALSE;
    WORD wHandle = r.ax;
    r = {};
    r.ax = 0x4400;  // device information
    r.bx = wHandle;
    if (!Call(&r) || (r.dx & DEVICE_INFO_DEVICE)) {
        if (r.dx & DEVICE_INFO_DEVICE)
            dos_set_error(DOSERR_INVALID_DATA);
        CloseHandle(wHandle);
        return FALSE;
    }
    *pwHandle = wHandle;
    return TRUE;
}

BOOL plat_filesize(const char *pszName, DWORD *pcbSize)
{
    WORD wHandle;
    if (!OpenRegular(pszName, 0, &wHandle))
        return FALSE;
    BOOL bOk = Seek(wHandle, 2, 0, pcbSize);
    CloseHandle(wHandle);
    return bOk;
}

BOOL plat_exists(const char *pszName)
{
    WORD wAttributes;
    return Attributes(pszName, &wAttributes);
}

static BOOL Openable(const char *pszName, BYTE byAccess)
{
    WORD wHandle;
    if (!OpenRegular(pszName, byAccess, &wHandle))
        return FALSE;
    CloseHandle(wHandle);
    return TRUE;
}

BOOL plat_readable(const char *pszName)
{
    return Openable(pszName, 0);
}

BOOL plat_writable(const char *pszName)
{
    return Openable(pszName, 1);
}

BOOL plat_remove(const char *pszName)
{
    DOSREGS r;
    return NameCall(0x4100, pszName, &r);
}

// 56h renames DS:DX to ES:DI (ES is DS here) and fails on a name in use.
BOOL plat_replace(const char *pszFrom, const char *pszTo)
{
    if (plat_exists(pszTo) && !plat_remove(pszTo))
        return FALSE;
    DOSREGS r = {};
    r.ax = 0x5600;
    r.dx = (WORD)(DWORD)pszFrom;
    r.di = (WORD)(DWORD)pszTo;
    return Call(&r);
}

constexpr WORD CCH_TEMPNAME = 80;
constexpr int CCH_PREFIX = 3;  // with the suffix, a DOS name of eight
constexpr int CCH_SUFFIX = 5;
constexpr int TEMPNAME_ATTEMPTS = 100;

static char szTempName[CCH_TEMPNAME];

static BOOL IsSeparator(char ch)
{
    return ch == '\\' || ch == '/' || ch == ':';  // DOS takes '/' as one too
}

// The directory of TEMP or TMP, else the current one, ending in a separator
// when it needs one; its length, more than cchMax when it does not fit.
static WORD TempDirectory(WORD cchMax)
{
    if (!dos_getenv("TEMP", szTempName, CCH_TEMPNAME) &&
        !dos_getenv("TMP", szTempName, CCH_TEMPNAME))
        szTempName[0] = '\0';
    WORD cch = 0;
    while (szTempName[cch] != '\0')
        cch++;
    if (cch != 0 && !IsSeparator(szTempName[cch - 1]) && cch <= cchMax) {
        szTempName[cch++] = '\\';
        szTempName[cch] = '\0';
    }
    return cch;
}

// The prefix and a suffix from the time of day after the directory's
// cchDirectory characters in szTempName, until a name is not taken.
static char *TempName(WORD cchDirectory, const char *pszPrefix)
{
    WORD cch = cchDirectory;
    for (const char *p = pszPrefix; *p != '\0' && cch < cchDirectory + CCH_PREFIX; p++)
        szTempName[cch++] = *p;
    static const char szDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    DWORD dwSeed = (DWORD)plat_time_of_day();
    for (int iAttempt = 0; iAttempt < TEMPNAME_ATTEMPTS; iAttempt++) {
        DWORD dw = dwSeed + (DWORD)iAttempt * 7919;
        for (int i = 0; i < CCH_SUFFIX; i++) {
            szTempName[cch + i] = szDigits[dw % 36];
            dw /= 36;
        }
        szTempName[cch + CCH_SUFFIX] = '\0';
        DOSREGS r;
        if (!NameCall(0x4300, szTempName, &r))
            return r.ax == DOSERR_FILE_NOT_FOUND ? szTempName : nullptr;  // else no such directory
    }
    dos_set_error(DOSERR_FILE_EXISTS);
    return nullptr;
}

// Room for the prefix, the suffix and the end of the name.
constexpr WORD CCH_DIRECTORY_MAX = CCH_TEMPNAME - 1 - CCH_PREFIX - CCH_SUFFIX;

// A directory too long for a name is refused, never cut.
static char *TempNameAfter(WORD cchDirectory, const char *pszPrefix)
{
    if (cchDirectory > CCH_DIRECTORY_MAX) {
        dos_set_error(DOSERR_NAME_TOO_LONG);
        return nullptr;
    }
    return TempName(cchDirectory, pszPrefix);
}

// The name may exist; its directory must.
char *plat_tempname(const char *pszName)
{
    WORD cchName = 0;
    while (pszName[cchName] != '\0')
        cchName++;
    WORD cchMax = CCH_TEMPNAME - 1 - cchName;
    WORD cch = TempDirectory(cchMax);
    if (cch > cchMax) {
        dos_set_error(DOSERR_NAME_TOO_LONG);
        return nullptr;
    }
    for (WORD i = 0; i <= cchName; i++)
        szTempName[cch + i] = pszName[i];
    DOSREGS r;
    if (NameCall(0x4300, szTempName, &r) || r.ax == DOSERR_FILE_NOT_FOUND)
        return szTempName;
    return nullptr;
}

char *plat_tempnam_beside(const char *pszBeside, const char *pszPrefix)
{
    WORD cchDirectory = 0;
    for (WORD i = 0; pszBeside[i] != '\0'; i++)
        if (IsSeparator(pszBeside[i]))
            cchDirectory = i + 1;
    for (WORD i = 0; i < cchDirectory && i <= CCH_DIRECTORY_MAX; i++)
        szTempName[i] = pszBeside[i];
    return TempNameAfter(cchDirectory, pszPrefix);
}
