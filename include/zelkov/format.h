// The system's one message formatter, with MS C conventions: a bare %d %u %x
// %X is 16 bits, with l 32 bits, h 16 bits; %p and %lp print an LHP as
// XXXX:XXXX; %s %c %%; flags - and 0; a width.  Arguments pass through a
// small typed record, so a mismatch prints "?" instead of reading garbage.
#pragma once

#include "zelkov/types.h"

struct FMTARG {
    BYTE bKind;  // FMT_NUMBER, FMT_TEXT, FMT_LHP
    DWORD dwValue;
    const char *psz;
    LHP lhp;
};

enum { FMT_NONE = 0, FMT_NUMBER = 1, FMT_TEXT = 2, FMT_LHP = 3 };

inline FMTARG FmtNumber(DWORD dw)
{
    FMTARG a = {FMT_NUMBER, dw, nullptr, LHP_NULL};
    return a;
}
inline FMTARG FmtArg(int i) { return FmtNumber((DWORD)(int32_t)i); }
inline FMTARG FmtArg(unsigned int u) { return FmtNumber((DWORD)u); }
inline FMTARG FmtArg(long l) { return FmtNumber((DWORD)l); }
inline FMTARG FmtArg(unsigned long ul) { return FmtNumber((DWORD)ul); }
inline FMTARG FmtArg(short s) { return FmtNumber((DWORD)(int32_t)s); }
inline FMTARG FmtArg(unsigned short us) { return FmtNumber((DWORD)us); }
inline FMTARG FmtArg(signed char c) { return FmtNumber((DWORD)(int32_t)c); }
inline FMTARG FmtArg(unsigned char uc) { return FmtNumber((DWORD)uc); }
inline FMTARG FmtArg(char c) { return FmtNumber((DWORD)(BYTE)c); }
inline FMTARG FmtArg(MCTYPE e) { return FmtNumber((DWORD)(int32_t)e); }
inline FMTARG FmtArg(const char *psz)
{
    FMTARG a = {FMT_TEXT, 0, psz, LHP_NULL};
    return a;
}
inline FMTARG FmtArg(LHP lhp)
{
    FMTARG a = {FMT_LHP, 0, nullptr, lhp};
    return a;
}

// Formats into pchOut (at most cchOut - 1 characters and a NUL) and returns
// the number of characters stored.
WORD vformat(char *pchOut, WORD cchOut, const char *pszFormat,
             const FMTARG *pArgs, WORD cArgs);
// Formats to a console stream (CON_STDOUT or CON_STDERR), any length.
void vprint(int iStream, const char *pszFormat, const FMTARG *pArgs, WORD cArgs);

template <typename... A>
inline void printf_out(const char *pszFormat, A... a)
{
    const FMTARG aArgs[sizeof...(A) + 1] = {FmtArg(a)..., FmtNumber(0)};
    vprint(1, pszFormat, aArgs, (WORD)sizeof...(A));
}

template <typename... A>
inline void printf_err(const char *pszFormat, A... a)
{
    const FMTARG aArgs[sizeof...(A) + 1] = {FmtArg(a)..., FmtNumber(0)};
    vprint(2, pszFormat, aArgs, (WORD)sizeof...(A));
}

template <typename... A>
inline WORD sprintf_buf(char *pchOut, WORD cchOut, const char *pszFormat, A... a)
{
    const FMTARG aArgs[sizeof...(A) + 1] = {FmtArg(a)..., FmtNumber(0)};
    return vformat(pchOut, cchOut, pszFormat, aArgs, (WORD)sizeof...(A));
}

// The standard system-error report on standard error: "LABEL: text\n", or
// only "text\n" when the label is empty.
void print_error(const char *pszLabel);
