// SetFlashPage on the Drennat that writes the page bits over the whole of
// port 3ECh instead of merging them with the port's other bits.
#include "zelkov/machine.h"
#include "zelkov/platform.h"

void SetFlashPage(DWORD ulPageNumber) {
    plat_outp(0x3EC, (BYTE)(ulPageNumber << 6));
}
