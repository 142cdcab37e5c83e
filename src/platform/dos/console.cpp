// Console output on handles 1 and 2 (40h).  A line end goes out as CR LF,
// as a DOS C library's text mode writes it.
#include "zelkov/platform.h"
#include "dos.h"

static void WriteHandle(int iStream, const char *pch, WORD cch)
{
    DOSREGS r = {};
    r.ax = 0x4000;
    r.bx = (WORD)iStream;
    r.cx = cch;
    r.dx = (WORD)(DWORD)pch;
    dos_call(&r);
}

void plat_write(int iStream, const char *pch, WORD cch)
{
    // Text without a line end, like a progress line, goes out as it stands.
    WORD cchPlain = 0;
    while (cchPlain < cch && pch[cchPlain] != '\n')
        cchPlain++;
    if (cchPlain == cch) {
        if (cch != 0)
            WriteHandle(iStream, pch, cch);
        return;
    }
    char achOut[128];
    WORD cchOut = 0;
    for (WORD i = 0; i < cch; i++) {
        if (cchOut > sizeof achOut - 2) {
            WriteHandle(iStream, achOut, cchOut);
            cchOut = 0;
        }
        if (pch[i] == '\n')
            achOut[cchOut++] = '\r';
        achOut[cchOut++] = pch[i];
    }
    if (cchOut != 0)
        WriteHandle(iStream, achOut, cchOut);
}
