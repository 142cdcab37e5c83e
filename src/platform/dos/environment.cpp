// Environment variables from the block whose segment is at PSP:2Ch.
#include "dos.h"

// The block is a run of NUL-terminated NAME=value strings closed by an empty one, and dos_getenv
// walks it in place through far loads.
constexpr WORD PSP_ENVIRONMENT = 0x2C;

WORD dos_environment(void)
{
    return (WORD)(far_peekb(dos_psp(), PSP_ENVIRONMENT) | far_peekb(dos_psp(), PSP_ENVIRONMENT + 1)
                                                              << 8);
}

BOOL dos_getenv(const char *pszName, char *pszValue, WORD cchValue)
{
    WORD wEnv = dos_environment();
    WORD wOff = 0;
    while (far_peekb(wEnv, wOff) != 0) {
        WORD i = 0;
        while (pszName[i] != '\0' && far_peekb(wEnv, (WORD)(wOff + i)) == (BYTE)pszName[i])
            i++;
        // The '=' must follow at once, so TEMP does not match TEMPDIR=. Case counts too.
        BOOL bMatch = pszName[i] == '\0' && far_peekb(wEnv, (WORD)(wOff + i)) == '=';
        wOff = (WORD)(wOff + i);
        if (bMatch) {
            wOff++;
            WORD cch = 0;
            // A longer value is cut to cchValue - 1 characters and still returns TRUE; cchValue
            // must be at least 1, as the NUL is written regardless.
            for (; cch < cchValue - 1 && far_peekb(wEnv, wOff) != 0; cch++, wOff++)
                pszValue[cch] = (char)far_peekb(wEnv, wOff);
            pszValue[cch] = '\0';
            return TRUE;
        }
        while (far_peekb(wEnv, wOff) != 0)
            wOff++;
        wOff++;
    }
    return FALSE;
}
