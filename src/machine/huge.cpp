// Huge pointers: a segment and offset that step through flat memory without
// a break at 64 KB boundaries.
#include "zelkov/huge.h"
#include "zelkov/platform.h"

// In pieces that neither pointer's offset carries out of.
void hmemcpy(LHP lhpDestination, LHP lhpSource, DWORD cbSize)
{
    while (cbSize != 0) {
        DWORD cbPiece = HMOVE_MAX;
        if (cbPiece > cbSize)
            cbPiece = cbSize;
        if (cbPiece > 0x10000ul - lhpSource.off)
            cbPiece = 0x10000ul - lhpSource.off;
        if (cbPiece > 0x10000ul - lhpDestination.off)
            cbPiece = 0x10000ul - lhpDestination.off;
        plat_hmove(lhpDestination, lhpSource, (WORD)cbPiece);
        lhpSource = LhpAdd(lhpSource, cbPiece);
        lhpDestination = LhpAdd(lhpDestination, cbPiece);
        cbSize -= cbPiece;
    }
}

int16_t hmemcmp(LHP lhpDestination, LHP lhpSource, DWORD cbSize)
{
    while (cbSize-- != 0) {
        BYTE byFirst = plat_peekb(lhpDestination);
        lhpDestination = LhpStep(lhpDestination);
        BYTE bySecond = plat_peekb(lhpSource);
        lhpSource = LhpStep(lhpSource);
        if (byFirst != bySecond)
            return 1;
    }
    return 0;
}

// Afterwards up to 65,521 bytes can be reached by adding to the offset alone.
void Normalise(LHP *plhp)
{
    plhp->seg = (WORD)(plhp->seg + (plhp->off >> 4));
    plhp->off &= 0x000F;
}
