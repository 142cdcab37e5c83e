// Flash access with a line printed as soon as the BIOS area shows the flash,
// as a programmer that printed without closing its bracket would.
// wraps _Z17disable_shadowingv
#include "zelkov/format.h"
#include "zelkov/machine.h"

void RealDisableShadowing(void) __asm__("__real__Z17disable_shadowingv");
void DisableShadowingAndPrint(void) __asm__("__wrap__Z17disable_shadowingv");

void DisableShadowingAndPrint(void) {
    RealDisableShadowing();
    printf_out("inside\n");
}
