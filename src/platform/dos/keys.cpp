// Keys from standard input with 08h (no echo, no Enter), so that a key file
// given with "<" answers the questions.  A redirected input can end; the
// keyboard cannot.
#include "zelkov/platform.h"
#include "dos.h"

constexpr WORD DEVICE_INFO_IS_DEVICE = 0x80;

static BOOL InputIsDevice(void)
{
    DOSREGS r = {};
    r.ax = 0x4400;
    r.bx = 0;
    if (dos_call(&r))
        return FALSE;
    return (r.dx & DEVICE_INFO_IS_DEVICE) != 0;
}

static BYTE ReadKey(void)
{
    DOSREGS r = {};
    r.ax = 0x0800;
    dos_call(&r);
    return (BYTE)r.ax;
}

int plat_getch(void)
{
    if (!InputIsDevice()) {
        // At the end of a file 08h returns a stale AL; 4406h tells.
        DOSREGS r = {};
        r.ax = 0x4406;
        r.bx = 0;
        if (dos_call(&r) || (BYTE)r.ax == 0)
            return KEY_NONE;
        return ReadKey();
    }
    BYTE byKey = ReadKey();
    if (byKey == 0)
        ReadKey();  // the scan code of a key without a character
    return byKey;
}

BOOL plat_kbhit(void)
{
    // A file always has a key ready, or its end.
    if (!InputIsDevice())
        return TRUE;
    DOSREGS r = {};
    r.ax = 0x0B00;
    dos_call(&r);
    return (BYTE)r.ax != 0;
}
