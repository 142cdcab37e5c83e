// The bulk-erase programmer timing its erase pulses with half the delay:
// about 5 ms, too short to move the cells.
// wraps _Z10MicroDelayt
#include "zelkov/support.h"

void RealMicroDelay(WORD wDelay) __asm__("__real__Z10MicroDelayt");
void HalvedEraseDelay(WORD wDelay) __asm__("__wrap__Z10MicroDelayt");

void HalvedEraseDelay(WORD wDelay) {
    RealMicroDelay(wDelay == 666 ? 333 : wDelay);
}
