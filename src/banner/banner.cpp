// The full-screen PASS/FAIL sign shown at the end of a programming run.
#include "zelkov/banner.h"
#include "zelkov/platform.h"

// Both signs have seven rows of 33 characters, so that from column 22 they fill columns 22 to 54.
// banner() relies on the seven.
static const char *const aszLinesPass[7] = {
    "PPPP    AAA    SSSS   SSSS    !! ",
    "P   P  A   A  S      S        !! ",
    "P   P  A   A  S      S        !! ",
    "PPPP   AAAAA   SSS    SSS     !! ",
    "P      A   A      S      S    !! ",
    "P      A   A      S      S       ",
    "P      A   A  SSSS   SSSS     !! ",
};

static const char *const aszLinesFail[7] = {
    "FFFFF   AAA   IIIII  L        !! ",
    "F      A   A    I    L        !! ",
    "F      A   A    I    L        !! ",
    "FFFF   AAAAA    I    L        !! ",
    "F      A   A    I    L        !! ",
    "F      A   A    I    L           ",
    "F      A   A  IIIII  LLLLL    !! ",
};

enum {
    COLOUR_SIGN = 31,  // blinking bright white
    COLOUR_GREEN = 2,
    COLOUR_RED = 4,
    ROW_SIGN = 8,
    COLUMN_SIGN = 22,
    ROW_NOTICE = 20,
    ROW_PROMPT = 24
};

// The colours are set before banner(), which draws in whatever is current, and put back last. With
// bPause the notice comes after the key press, and in steady white, since pause() has dropped the
// blinking.
void banner_pass(BOOL bPause)
{
    short sOldText = _settextcolor(COLOUR_SIGN);
    long lOldBack = _setbkcolor(COLOUR_GREEN);
    banner(bPause, aszLinesPass);
    _settextposition(ROW_NOTICE, 1);
    _outtext("NB! The changes will not take effect until you next power the machine on!\n");
    _settextcolor(sOldText);
    _setbkcolor(lOldBack);
}

void banner_fail(BOOL bPause)
{
    short sOldText = _settextcolor(COLOUR_SIGN);
    long lOldBack = _setbkcolor(COLOUR_RED);
    banner(bPause, aszLinesFail);
    _settextcolor(sOldText);
    _setbkcolor(lOldBack);
}

void banner(BOOL bPause, const char *const aszLines[7])
{
    _clearscreen(_GCLEARSCREEN);
    // Rows 8 to 14, which leaves the notice's row 20 and the prompt's row 24 free.
    for (short i = 0; i < 7; i++) {
        _settextposition((short)(ROW_SIGN + i), COLUMN_SIGN);
        _outtext(aszLines[i]);
    }
    if (bPause)
        pause();
}

void banner_clear(void)
{
    _clearscreen(_GCLEARSCREEN);
}

void pause(void)
{
    // Drops the blink bit: 31 & 0x0F is 15, bright white. The colour is not restored here;
    // banner_pass() and banner_fail() do that.
    _settextcolor((short)(_gettextcolor() & 0x0F));
    _settextposition(ROW_PROMPT, 1);
    _outtext("Press a key to continue.....");
    while (!plat_kbhit())
        ;
    // Takes the key that ended the wait, so that the next read does not find it.
    plat_getch();
    _outtext("\n");
}

void sleep(int16_t seconds)
{
    long lStart = plat_time_of_day();
    // Polls the clock without yielding; zero or a negative count ends at the first test.
    while ((int32_t)(plat_time_of_day() - lStart) < seconds)
        ;
}
