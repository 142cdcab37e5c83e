// PollData that takes DQ5 for a failure at once, without reading DQ7 again:
// a byte whose DQ7 turns in the same read as DQ5 is reported as failed.
#include "zelkov/flash.h"
#include "zelkov/platform.h"

BOOL PollData(LCPVBYTE lpDest, BYTE data) {
    for (;;) {
        const BYTE byRead = plat_peekb(lpDest);
        if ((byRead & 0x80) == (data & 0x80))
            return TRUE;
        if ((byRead & 0x20) != 0)
            return FALSE;
    }
}
