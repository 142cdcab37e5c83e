// SetCacheMode that never turns the cache off: the flash is reached through it.
#include "zelkov/platform.h"
#include "zelkov/support.h"

void SetCacheMode(CACHEMODE) {
    WORD wFlags = plat_save_flags();
    plat_cli();
    plat_wbinvd();
    plat_restore_flags(wFlags);
}
