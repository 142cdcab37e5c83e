// The bulk-erase programmer with its pulse limit cut from 25 to 10: past the
// tenth program set-up at one byte, the set-up and its data never reach the
// chip.
// wraps _Z16WriteByteToFlash3LHPh
#include "zelkov/machine.h"

void RealWriteByteToFlash(LCPVBYTE lcpFlashByte,
                          BYTE byValue) __asm__("__real__Z16WriteByteToFlash3LHPh");
void WriteByteWithTenPulses(LCPVBYTE lcpFlashByte,
                            BYTE byValue) __asm__("__wrap__Z16WriteByteToFlash3LHPh");

static LHP lhpByte;
static int cSetups;
static bool bData;  // the next byte is a set-up's data

void WriteByteWithTenPulses(LCPVBYTE lcpFlashByte, BYTE byValue) {
    bool bDrop = false;
    if (bData) {
        bData = false;
        bDrop = cSetups > 10;
    } else if (byValue == 0x40) {
        if (lcpFlashByte.seg != lhpByte.seg || lcpFlashByte.off != lhpByte.off) {
            lhpByte = lcpFlashByte;
            cSetups = 0;
        }
        bData = true;
        bDrop = ++cSetups > 10;
    }
    if (!bDrop)
        RealWriteByteToFlash(lcpFlashByte, byValue);
}
