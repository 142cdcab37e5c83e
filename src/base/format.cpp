// The message formatter shared by every build.  MS C conventions: a bare
// %d %u %x %X is 16 bits, l makes it 32, h keeps it 16; %p and %lp print an
// LHP as four upper-case hex digits, a colon and four more.
#include "zelkov/platform.h"

// Output goes either into a caller's buffer or, in pieces, to a stream.
struct SINK {
    char *pch;
    WORD cchMax;  // buffer sinks: room for characters, the NUL excluded
    WORD cch;
    int iStream;  // 0 for a buffer sink
};

static void SinkFlush(SINK *pSink)
{
    if (pSink->iStream != 0 && pSink->cch != 0) {
        plat_write(pSink->iStream, pSink->pch, pSink->cch);
        pSink->cch = 0;
    }
}

// Puts cch characters: those at pchRun, or ch repeated where pchRun is
// null.  The count is the sink's again only at the end: a store of a
// character may be a store into the sink for all the compiler knows, so it
// would store the count and load it back at every character.
static void SinkPutRun(SINK *pSink, const char *pchRun, char ch, int cch)
{
    WORD cchSink = pSink->cch;
    for (int i = 0; i < cch; i++) {
        if (cchSink == pSink->cchMax) {
            if (pSink->iStream == 0)
                break;
            pSink->cch = cchSink;
            SinkFlush(pSink);
            cchSink = 0;
        }
        pSink->pch[cchSink++] = pchRun != nullptr ? pchRun[i] : ch;
    }
    pSink->cch = cchSink;
}

static void SinkPut(SINK *pSink, char ch)
{
    SinkPutRun(pSink, nullptr, ch, 1);
}

static void SinkPad(SINK *pSink, char ch, int cch)
{
    SinkPutRun(pSink, nullptr, ch, cch);
}

// Digits of dw in the given base, most significant first, into the end of
// the buffer at pchEnd; returns where they begin.  Out of line, so that its
// loop has the registers to itself.
static char *Digits(DWORD dw, WORD wBase, BOOL bUpper, char *pchEnd) __attribute__((noinline));
static char *Digits(DWORD dw, WORD wBase, BOOL bUpper, char *pchEnd)
{
    const char *pszDigits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    char *pch = pchEnd;
    do {
        *--pch = pszDigits[dw % wBase];
        dw /= wBase;
    } while (dw != 0);
    return pch;
}

static void Hex4(WORD w, char *pch)
{
    for (int i = 3; i >= 0; i--, w >>= 4)
        pch[i] = "0123456789ABCDEF"[w & 0xF];
}

// One field: optional sign, then the body, padded to the width.
static void Field(SINK *pSink, const char *pchBody, int cchBody, BOOL bNegative, int iWidth,
                  BOOL bLeft, BOOL bZero)
{
    int cchPad = iWidth - cchBody - (bNegative ? 1 : 0);
    if (!bLeft && !bZero)
        SinkPad(pSink, ' ', cchPad);
    if (bNegative)
        SinkPut(pSink, '-');
    if (!bLeft && bZero)
        SinkPad(pSink, '0', cchPad);
    SinkPutRun(pSink, pchBody, 0, cchBody);
    if (bLeft)
        SinkPad(pSink, ' ', cchPad);
}

static void Format(SINK *pSink, const char *pszFormat, const FMTARG *pArgs, WORD cArgs)
{
    WORD iArg = 0;
    for (const char *p = pszFormat; *p != '\0'; p++) {
        if (*p != '%') {
            int cchText = 1;
            while (p[cchText] != '%' && p[cchText] != '\0')
                cchText++;
            SinkPutRun(pSink, p, 0, cchText);
            p += cchText - 1;
            continue;
        }
        const char *pStart = p++;
        BOOL bLeft = FALSE, bZero = FALSE, bLong = FALSE;
        for (;; p++) {
            if (*p == '-')
                bLeft = TRUE;
            else if (*p == '0')
                bZero = TRUE;
            else
                break;
        }
        int iWidth = 0;
        while (*p >= '0' && *p <= '9')
            iWidth = iWidth * 10 + (*p++ - '0');
        for (;; p++) {
            if (*p == 'l')
                bLong = TRUE;
            else if (*p != 'h' && *p != 'F' && *p != 'N')
                break;
        }
        char chConv = *p;
        if (chConv == '%') {
            SinkPut(pSink, '%');
            continue;
        }
        const FMTARG *pArg = iArg < cArgs ? &pArgs[iArg] : nullptr;
        BYTE bWant = FMT_NUMBER;
        if (chConv == 's')
            bWant = FMT_TEXT;
        else if (chConv == 'p')
            bWant = FMT_LHP;
        else if (chConv != 'd' && chConv != 'i' && chConv != 'u' && chConv != 'x' &&
                 chConv != 'X' && chConv != 'o' && chConv != 'c') {
            // Not a conversion: print it as it stands.
            if (chConv == '\0')
                p--;
            for (const char *q = pStart; q <= p; q++)
                SinkPut(pSink, *q);
            continue;
        }
        iArg++;
        if (pArg == nullptr || pArg->bKind != bWant) {
            Field(pSink, "?", 1, FALSE, iWidth, bLeft, FALSE);
            continue;
        }
        char ach[12];
        switch (chConv) {
        case 's': {
            const char *psz = pArg->psz != nullptr ? pArg->psz : "(null)";
            int cch = 0;
            while (psz[cch] != '\0')
                cch++;
            Field(pSink, psz, cch, FALSE, iWidth, bLeft, FALSE);
            break;
        }
        case 'p': {
            char achLhp[9];
            Hex4(pArg->lhp.seg, achLhp);
            achLhp[4] = ':';
            Hex4(pArg->lhp.off, achLhp + 5);
            Field(pSink, achLhp, 9, FALSE, iWidth, bLeft, FALSE);
            break;
        }
        case 'c':
            ach[0] = (char)pArg->dwValue;
            Field(pSink, ach, 1, FALSE, iWidth, bLeft, FALSE);
            break;
        default: {
            DWORD dw = bLong ? pArg->dwValue : (pArg->dwValue & 0xFFFFu);
            BOOL bNegative = FALSE;
            if (chConv == 'd' || chConv == 'i') {
                int32_t l = bLong ? (int32_t)dw : (int32_t)(int16_t)(WORD)dw;
                if (l < 0) {
                    bNegative = TRUE;
                    dw = (DWORD)0 - (DWORD)l;
                }
            }
            WORD wBase = (chConv == 'x' || chConv == 'X') ? 16 : (chConv == 'o' ? 8 : 10);
            const char *pchDigits = Digits(dw, wBase, chConv == 'X', ach + sizeof ach);
            Field(pSink, pchDigits, (int)(ach + sizeof ach - pchDigits), bNegative, iWidth, bLeft,
                  bZero);
            break;
        }
        }
    }
}

WORD vformat(char *pchOut, WORD cchOut, const char *pszFormat, const FMTARG *pArgs, WORD cArgs)
{
    if (cchOut == 0)
        return 0;
    SINK sink = {pchOut, (WORD)(cchOut - 1), 0, 0};
    Format(&sink, pszFormat, pArgs, cArgs);
    pchOut[sink.cch] = '\0';
    return sink.cch;
}

void vprint(int iStream, const char *pszFormat, const FMTARG *pArgs, WORD cArgs)
{
    char ach[128];
    SINK sink = {ach, (WORD)sizeof ach, 0, iStream};
    Format(&sink, pszFormat, pArgs, cArgs);
    SinkFlush(&sink);
}

void print_error(const char *pszLabel)
{
    if (pszLabel != nullptr && pszLabel[0] != '\0')
        printf_err("%s: %s\n", pszLabel, plat_strerror());
    else
        printf_err("%s\n", plat_strerror());
}
