// SetCacheMode that switches the cache but never writes back and invalidates
// it: lines filled before the switch still answer.
#include "zelkov/platform.h"
#include "zelkov/support.h"

void SetCacheMode(CACHEMODE eMode) {
    WORD wFlags = plat_save_flags();
    plat_cli();
    DWORD dwCr0 = plat_read_cr0();
    if (eMode == CACHE_ON)
        dwCr0 &= ~0x60000000ul;
    else if (eMode == CACHE_OFF)
        dwCr0 |= 0x60000000ul;
    plat_write_cr0(dwCr0);
    plat_restore_flags(wFlags);
}
