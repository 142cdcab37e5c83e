// PollData that takes DQ5 for a failure at once, without reading DQ7 again:
// a byte whose DQ7 turns in the same read as DQ5 is reported as failed.
#include "zelkov/flash.h"
#include "zelkov/platform.h"
#include "zelkov/support.h"

BOOL PollData(LCPVBYTE lpDest, BYTE data, DWORD cLimit) {
    REFRESHCOUNT rc;
    StartRefreshCount(&rc);
    while (CountRefreshToggles(&rc) < cLimit) {
        const BYTE byStatus = plat_peekb(lpDest);
        if ((byStatus & 0x80) == (data & 0x80))
            return TRUE;
        if ((byStatus & 0x20) != 0)
            return FALSE;
    }
    return FALSE;
}
