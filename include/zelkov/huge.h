// Huge pointers: addressing, copying and comparing memory across 64 KB
// segment boundaries.
#pragma once

#include "zelkov/types.h"

LHP LhpAdd(LHP lhp, DWORD cb);   // flat address grows by exactly cb
LHP LhpStep(LHP lhp);            // one byte on
void hmemcpy(LHP lhpDestination, LHP lhpSource, DWORD cbSize);
int16_t hmemcmp(LHP lhpDestination, LHP lhpSource, DWORD cbSize);  // 1 differ, 0 same
void Normalise(LHP *plhp);
