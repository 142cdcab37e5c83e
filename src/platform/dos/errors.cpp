// The text for the last failed call: DOS error codes in the words a C
// library gives them.
#include "zelkov/platform.h"
#include "dos.h"

struct ERRTEXT {
    WORD wCode;
    const char *pszText;
};

static const char szNoEntry[] = "No such file or directory";
static const char szAccess[] = "Permission denied";
static const char szNoMemory[] = "Cannot allocate memory";
static const char szInvalid[] = "Invalid argument";

static const ERRTEXT aErrTexts[] = {
    {0x01, szInvalid},  // invalid function
    {0x02, szNoEntry},  // file not found
    {0x03, szNoEntry},  // path not found
    {0x04, "Too many open files"},
    {0x05, szAccess},                     // access denied
    {0x06, "Bad file descriptor"},        // invalid handle
    {0x07, szNoMemory},                   // memory control blocks destroyed
    {0x08, szNoMemory},                   // insufficient memory
    {0x09, szNoMemory},                   // invalid memory block
    {0x0C, szInvalid},                    // invalid access code
    {0x0D, szInvalid},                    // invalid data
    {0x0F, szNoEntry},                    // invalid drive
    {0x10, szAccess},                     // removing the current directory
    {0x11, "Invalid cross-device link"},  // not the same device
    {0x12, szNoEntry},                    // no more files
    {0x50, "File exists"},
    {0x52, szAccess},  // cannot make directory entry
    {0x53, szAccess},  // failed by the critical-error handler
    {DOSERR_DISK_FULL, "No space left on device"},
    {DOSERR_IS_DIRECTORY, "Is a directory"},
    {DOSERR_NAME_TOO_LONG, "File name too long"},
};

// Write protect (13h) up to sharing buffer overflow (24h): the disk and
// sharing errors that reach a program through a failed critical error.
constexpr WORD FIRST_DISK_ERROR = 0x13;
constexpr WORD LAST_DISK_ERROR = 0x24;

static WORD wLastError;

void dos_set_error(WORD wCode)
{
    wLastError = wCode;
}

const char *plat_strerror(void)
{
    if (wLastError >= FIRST_DISK_ERROR && wLastError <= LAST_DISK_ERROR)
        return szAccess;
    for (const ERRTEXT &e : aErrTexts)
        if (e.wCode == wLastError)
            return e.pszText;
    return szInvalid;
}
