// The full-screen PASS/FAIL sign.
#pragma once

#include "zelkov/types.h"

void banner_pass(BOOL bPause);
void banner_fail(BOOL bPause);
// The array parameter is really a pointer, so the compiler never checks for seven entries.
void banner(BOOL bPause, const char *const aszLines[7]);
void banner_clear(void);
void pause(void);
void sleep(int16_t seconds);
