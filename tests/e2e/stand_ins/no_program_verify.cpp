// The bulk-erase programmer without its program-verify command: the 0xC0
// that follows each program set-up and data byte is dropped, so the pulse
// runs on and the read that should verify it sees no array data.
// wraps _Z16WriteByteToFlash3LHPh
#include "zelkov/machine.h"

void RealWriteByteToFlash(LCPVBYTE lcpFlashByte,
                          BYTE byValue) __asm__("__real__Z16WriteByteToFlash3LHPh");
void WriteByteWithoutVerify(LCPVBYTE lcpFlashByte,
                            BYTE byValue) __asm__("__wrap__Z16WriteByteToFlash3LHPh");

static BYTE abyLast[2];  // the two bytes written before this one

void WriteByteWithoutVerify(LCPVBYTE lcpFlashByte, BYTE byValue) {
    const bool bVerify = byValue == 0xC0 && abyLast[0] == 0x40;
    abyLast[0] = abyLast[1];
    abyLast[1] = byValue;
    if (!bVerify)
        RealWriteByteToFlash(lcpFlashByte, byValue);
}
