// The DOS time of day (2Ch) in seconds since midnight.
#include "zelkov/platform.h"
#include "dos.h"

long plat_time_of_day(void)
{
    DOSREGS r = {};
    r.ax = 0x2C00;
    dos_call(&r);
    long lHours = r.cx >> 8;
    long lMinutes = r.cx & 0xFF;
    long lSeconds = r.dx >> 8;
    return (lHours * 60 + lMinutes) * 60 + lSeconds;
}
