// Handlers that keep DOS from stopping a run half way, with the flash part
// programmed and the chipset still open to it.  DOS restores both vectors
// from the PSP when the program ends.
#include "dos.h"

// A disk error (write protect, drive not ready, ...) fails the call, which
// returns its error to the program, instead of DOS's "Abort, Retry, Fail?"
// prompt.  Ctrl-C and Ctrl-Break are ignored: the questions take N or Q.
asm(".text\n"
    "dos_critical_error:\n"
    "    movb $0x03, %al\n"  // fail the call
    "    iretw\n"
    "dos_break:\n"
    "    iretw\n");  // DOS goes on with the interrupted call

extern "C" char dos_critical_error[];
extern "C" char dos_break[];

static void SetVector(BYTE byInterrupt, const char *pchHandler)
{
    DOSREGS r = {};
    r.ax = (WORD)(0x2500 | byInterrupt);
    r.dx = (WORD)(DWORD)pchHandler;
    dos_call(&r);
}

void dos_install_run_guards(void)
{
    SetVector(0x23, dos_break);
    SetVector(0x24, dos_critical_error);
}
