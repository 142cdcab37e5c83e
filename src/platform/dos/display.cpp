// The text-mode colour display through the video BIOS (int 10h): colours
// 0-15, 16 for blinking, backgrounds 0-7.
#include "zelkov/platform.h"
#include "dos.h"

// Text is drawn one character at a time at a position that _outtext tracks itself, because the
// BIOS write it uses leaves the cursor where it was. The two colour setters only change shared
// state, which Attribute packs into a byte for later characters and for the rows that ScrollUp
// blanks. Screen size is read from the BIOS data area on each use, so a change of text mode is
// followed.
constexpr short BLINK = 16;
constexpr WORD BIOS_DATA = 0x40;
constexpr WORD BIOS_COLUMNS = 0x4A;
constexpr WORD BIOS_LAST_ROW = 0x84;  // EGA and later; 0 before
constexpr BYTE DEFAULT_LAST_ROW = 24;
constexpr BYTE PAGE = 0;

static short sTextColour = 7;
static long lBackColour = 0;

static BYTE Attribute(void)
{
    // Background in bits 4-6, text colour in bits 0-3, blink in bit 7: text 20 (16 + 4) on
    // background 1 gives 14h, then 94h.
    BYTE by = (BYTE)((lBackColour & 7) << 4 | (sTextColour & 0x0F));
    if (sTextColour & BLINK)
        by |= 0x80;
    return by;
}

static BYTE LastRow(void)
{
    BYTE by = far_peekb(BIOS_DATA, BIOS_LAST_ROW);
    return by != 0 ? by : DEFAULT_LAST_ROW;
}

static BYTE LastColumn(void)
{
    return (BYTE)(far_peekb(BIOS_DATA, BIOS_COLUMNS) - 1);
}

static void SetCursor(BYTE byRow, BYTE byColumn)
{
    DOSREGS r = {};
    r.ax = 0x0200;
    r.bx = PAGE << 8;
    r.dx = (WORD)(byRow << 8 | byColumn);
    bios_video(&r);
}

// Rows 0 to the last scrolled up by cLines in the current colours; 0 blanks
// them all.
static void ScrollUp(BYTE cLines)
{
    DOSREGS r = {};
    r.ax = (WORD)(0x0600 | cLines);
    r.bx = (WORD)(Attribute() << 8);
    r.cx = 0;
    r.dx = (WORD)(LastRow() << 8 | LastColumn());
    bios_video(&r);
}

void _clearscreen(short)
{
    // Attribute bit 7 blinks rather than brightening the background.
    DOSREGS r = {};
    r.ax = 0x1003;
    r.bx = 0x0001;
    bios_video(&r);
    ScrollUp(0);
    SetCursor(0, 0);
}

void _settextposition(short sRow, short sColumn)
{
    // Callers count from 1 and the BIOS from 0. Positions off the screen are clamped: on 25 rows,
    // row 30 becomes 25 and goes out as 24.
    short sLastRow = LastRow() + 1;
    short sLastColumn = LastColumn() + 1;
    sRow = sRow < 1 ? 1 : sRow > sLastRow ? sLastRow : sRow;
    sColumn = sColumn < 1 ? 1 : sColumn > sLastColumn ? sLastColumn : sColumn;
    SetCursor((BYTE)(sRow - 1), (BYTE)(sColumn - 1));
}

void _outtext(const char *psz)
{
    DOSREGS r = {};
    r.ax = 0x0300;
    r.bx = PAGE << 8;
    bios_video(&r);
    BYTE byRow = (BYTE)(r.dx >> 8);
    BYTE byColumn = (BYTE)r.dx;
    for (; *psz != '\0'; psz++) {
        if (*psz != '\n') {
            r.ax = (WORD)(0x0900 | (BYTE)*psz);
            r.bx = (WORD)(PAGE << 8 | Attribute());
            r.cx = 1;
            bios_video(&r);
            // After the last column control falls through to the line-end code, so text that
            // exactly fills a row already leaves the cursor on the next one, and a '\n' after it
            // moves down once more.
            if (byColumn < LastColumn()) {
                SetCursor(byRow, ++byColumn);
                continue;
            }
        }
        byColumn = 0;
        if (byRow < LastRow())
            byRow++;
        else
            ScrollUp(1);
        SetCursor(byRow, byColumn);
    }
}

short _settextcolor(short sColour)
{
    short sPrevious = sTextColour;
    sTextColour = (short)(sColour & 31);
    return sPrevious;
}

short _gettextcolor(void)
{
    return sTextColour;
}

long _setbkcolor(long lColour)
{
    long lPrevious = lBackColour;
    lBackColour = lColour & 7;
    return lPrevious;
}
