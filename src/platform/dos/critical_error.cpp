// A disk error (write protect, drive not ready, ...) must not stop the run
// at DOS's "Abort, Retry, Fail?" prompt: the handler fails the call, which
// then returns its error to the program.  DOS restores the vector from the
// PSP when the program ends.
#include "dos.h"

asm(".text\n"
    "dos_critical_error:\n"
    "    movb $0x03, %al\n"  // fail the call
    "    iretw\n");

extern "C" char dos_critical_error[];

void dos_install_critical_error_handler(void)
{
    DOSREGS r = {};
    r.ax = 0x2524;
    r.dx = (WORD)(DWORD)dos_critical_error;
    dos_call(&r);
}
