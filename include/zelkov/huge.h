// Huge pointers: addressing, copying and comparing memory across 64 KB
// segment boundaries.
#pragma once

#include "zelkov/types.h"

constexpr WORD SEGMENT_64K = 0x1000;  // segment step of 64 KB

void hmemcpy(LHP lhpDestination, LHP lhpSource, DWORD cbSize);
int16_t hmemcmp(LHP lhpDestination, LHP lhpSource, DWORD cbSize);  // 1 differ, 0 same
void Normalise(LHP *plhp);

// Inline, like LhpStep: flash commands add to the window base a few times a byte.
static inline LHP LhpAdd(LHP lhp, DWORD cb)  // flat address grows by exactly cb
{
    DWORD dwOffset = (DWORD)lhp.off + (WORD)cb;
    lhp.off = (WORD)dwOffset;
    lhp.seg = (WORD)(lhp.seg + (WORD)(((cb >> 16) + (dwOffset >> 16)) * SEGMENT_64K));
    return lhp;
}

// Inline: it runs once a byte in every copy, compare and programming loop.
static inline LHP LhpStep(LHP lhp)  // one byte on
{
    if (++lhp.off == 0)
        lhp.seg = (WORD)(lhp.seg + SEGMENT_64K);
    return lhp;
}
