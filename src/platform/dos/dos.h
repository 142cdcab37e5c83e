// What the DOS platform files share: the DOS and BIOS calls, far loads and
// stores, the program's PSP and the last error.  Real mode, g++ -m16: the
// code assumes DS = SS = ES throughout, so far data is reached through FS,
// and a call that needs another data segment swaps DS inside one asm
// statement.
#pragma once

#include "zelkov/platform.h"

// The registers a DOS or BIOS call takes and gives back.
struct DOSREGS {
    WORD ax, bx, cx, dx, si, di;
};

// int 21h with DS:DX and DS:SI in the program's own segment.  Returns the
// carry flag (TRUE: the call failed, AX holds the DOS error code).
BOOL dos_call(DOSREGS *pRegs);
// int 21h with DS = wSegment for the call: the far buffer of 3Fh and 40h.
BOOL dos_call_far(DOSREGS *pRegs, WORD wSegment);
void bios_video(DOSREGS *pRegs);  // int 10h

inline BYTE far_peekb(WORD wSeg, WORD wOff)
{
    return plat_peekb(MakeLhp(wSeg, wOff));
}

// The program's segment: its PSP, code, data and stack.
WORD dos_psp(void);

WORD dos_environment(void);  // the segment of the environment block
// The value of an environment variable, copied into pszValue (cchValue
// bytes); FALSE when it is not set.
BOOL dos_getenv(const char *pszName, char *pszValue, WORD cchValue);

// Records a DOS error code for plat_strerror.
void dos_set_error(WORD wCode);

enum {
    DOSERR_FILE_NOT_FOUND = 0x02,
    DOSERR_PATH_NOT_FOUND = 0x03,
    DOSERR_TOO_MANY_FILES = 0x04,
    DOSERR_NO_MEMORY = 0x08,
    DOSERR_INVALID_DATA = 0x0D,
    DOSERR_FILE_EXISTS = 0x50,
    // Not DOS codes: conditions DOS reports without an error code.
    DOSERR_DISK_FULL = 0x100,
    DOSERR_IS_DIRECTORY = 0x101,
    DOSERR_NAME_TOO_LONG = 0x102,
};
