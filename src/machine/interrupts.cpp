// The processor's interrupt flag, set and cleared without saving it: the
// shadowing bracket masks interrupts for its whole span and always ends with
// them enabled.
#include "zelkov/platform.h"
#include "zelkov/support.h"

void disable_interrupts(void)
{
    plat_cli();
}

void enable_interrupts(void)
{
    plat_sti();
}
