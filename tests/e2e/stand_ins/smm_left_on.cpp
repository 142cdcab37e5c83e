// Quarl detection that forgets to stop SMI generation: the write to the
// 593's register 6Dh is dropped.
// wraps _Z17write_config_bytethh
#include "zelkov/support.h"

void RealWriteConfigByte(WORD pfa, BYTE byRegister,
                         BYTE byValue) __asm__("__real__Z17write_config_bytethh");
void WriteConfigByteKeepingSmi(WORD pfa, BYTE byRegister,
                               BYTE byValue) __asm__("__wrap__Z17write_config_bytethh");

void WriteConfigByteKeepingSmi(WORD pfa, BYTE byRegister, BYTE byValue) {
    if (byRegister == 0x6D)
        return;
    RealWriteConfigByte(pfa, byRegister, byValue);
}
