// enable_shadowing on the Pellion that forgets the Triton's F0000h attribute
// register (59h): the BIOS area stays set up for the flash.
#include "zelkov/machine.h"
#include "zelkov/settings.h"
#include "zelkov/support.h"

void enable_shadowing(void) {
    write_config_byte(pciDevNumTriton, 0x5E, byE0ATR);
    write_config_byte(pciDevNumTriton, 0x5F, byE8ATR);
    SetCacheMode(eCacheMode);
    enable_interrupts();
    bSafeToExit = 1;
}
