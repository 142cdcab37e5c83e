// The end of the process: exit with a code (4Ch), or stop the machine.
#include "zelkov/platform.h"
#include "dos.h"

void plat_exit(int iCode)
{
    DOSREGS r = {};
    r.ax = (WORD)(0x4C00 | (BYTE)iCode);
    dos_call(&r);
    for (;;) {
    }
}

void plat_halt(void)
{
    for (;;)
        asm volatile("cli\n\thlt");
}
