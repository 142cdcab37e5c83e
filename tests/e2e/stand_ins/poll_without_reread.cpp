// PollData that takes DQ5 for a failure at once, without reading DQ7 again:
// a byte whose DQ7 turns in the same read as DQ5 is reported as failed.
#include "zelkov/flash.h"
#include "zelkov/platform.h"
#include "zelkov/support.h"

BOOL PollData(LCPVBYTE lpDest, BYTE data, DWORD cLimit) {
    REFRESHCOUNT rc;
    StartRefreshCount(&rc);
    // Starts from a status that shows neither the data nor DQ5.
    const BYTE byNotYet = static_cast<BYTE>((data & 0x80) ^ 0x80);
    const BYTE byStatus =
        plat_poll_peekb(lpDest, byNotYet, 0x80, static_cast<BYTE>(data & 0x80), 0x20, &rc, cLimit);
    return (byStatus & 0x80) == (data & 0x80) ? TRUE : FALSE;
}
