// The command line: each switch takes effect as soon as it is read, and the
// first error ends the process before anything touches the hardware.
#include "zelkov/driver.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "driver_internal.h"

// Turns argv into the global settings that the rest of the program runs on. ParseArguments walks
// the arguments from left to right, ApplySwitch picks a handler by the upper-cased character after
// the dash or slash, and the handler checks the rest of the text and stores the result. Since the
// settings are shared, a later switch replaces what an earlier one stored, and the order on the
// command line matters. A handler that refuses its text prints the reason and calls
// CommandLineError, which does not return, so no error code is passed back. The default image file
// is settled after the last switch.
constexpr LHP CARD_WINDOW_DEFAULT = {0x0000, 0xD000};
constexpr WORD CARD_WINDOW_LOWEST = 0xC800;
constexpr WORD BOARD_WINDOW_SEGMENT = 0xE000;
constexpr DWORD CARD_WINDOW_SIZE = 0x8000;
constexpr DWORD ADDRESS_SPACE_END = 0x100000;  // real mode's first megabyte

// Prints nothing itself, so the caller gives the reason first.
[[noreturn]] static void CommandLineError(void)
{
    plat_exit(EXIT_COMMAND_LINE);
}

// pszText equals pszUpper, taken in upper case.
static BOOL SameText(const char *pszText, const char *pszUpper)
{
    while (*pszUpper != '\0' && UpperCase(*pszText) == *pszUpper) {
        pszText++;
        pszUpper++;
    }
    // Both texts must end together: "H2X" matches "H2" up to its end but is still refused.
    return *pszText == '\0' && *pszUpper == '\0';
}

// As atoi: blanks, a sign, then digits.  16-bit, as the int of the DOS build.
static int16_t DecimalValue(const char *psz)
{
    while (*psz == ' ' || *psz == '\t')
        psz++;
    BOOL bNegative = *psz == '-';
    if (*psz == '-' || *psz == '+')
        psz++;
    // Unsigned arithmetic wraps modulo 65536 instead of overflowing, so 40000 comes back as
    // -25536. Text without digits gives 0.
    WORD wValue = 0;
    for (; *psz >= '0' && *psz <= '9'; psz++)
        wValue = (WORD)(wValue * 10 + (*psz - '0'));
    return (int16_t)(bNegative ? (WORD)(0 - wValue) : wValue);
}

static int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    // The terminating NUL lands here too, which is what stops ahtol at the end of its text.
    return -1;
}

// Stops at the first character that is not a hex digit, without an error: "C8h" gives 0xC8, while
// "0x10" and an empty text give 0. Past eight digits only the last eight count.
DWORD ahtol(const char *pszAsciiHex)
{
    DWORD value = 0;
    for (int iDigit; (iDigit = HexDigit(*pszAsciiHex)) >= 0; pszAsciiHex++)
        value = (value << 4) + (DWORD)iDigit;
    return value;
}

// "-!", "-!!" or "-!!!": the banner, pausing on failure from two, on a pass
// at three.
static void BannerSwitch(const char *pszArg)
{
    int cBangs = 0;
    while (pszArg[1 + cBangs] == '!')
        cBangs++;
    if (cBangs > 3 || pszArg[1 + cBangs] != '\0') {
        printf_err("Invalid Banner Control Parameter '%s'\n", pszArg);
        CommandLineError();
    }
    bBanner = 1;
    // Both flags are assigned, not added to, so "-!" after "-!!!" takes the pauses back.
    bPauseFail = cBangs >= 2;
    bPausePass = cBangs == 3;
}

[[noreturn]] static void InvalidCardAddress(DWORD v)
{
    printf_err("Invalid hex address '%lX', should be eg. 'C8', 'C800' or 'C8000'\n", v);
    CommandLineError();
}

// The value may be given as a segment's high byte (C8), a segment (C800) or
// a physical address (C8000).  The whole window lies below 1 MB: past it the
// address wraps round into conventional memory.
static void CardWindowSwitch(const char *pszArg)
{
    DWORD v = 0;
    if (pszArg[2] == ':') {
        v = ahtol(pszArg + 3);
    } else if (pszArg[2] != '\0') {
        printf_err("Invalid syntax for Prom Card parameter '%s', should be '-P:<hexnumber>'\n",
                   pszArg);
        CommandLineError();
    }
    DWORD dwAddress;
    // Each range is shifted so that the segment ends up in the high word and the offset in the low
    // one. C8 << 24, C800 << 16 and C8000 << 12 all give C8000000, that is C800:0000.
    if (v <= 0xFF) {
        dwAddress = v << 24;
    } else if (v <= 0xFFFF) {
        dwAddress = v << 16;
    } else if (v <= 0xFFFFF) {
        dwAddress = v << 12;
    } else {
        InvalidCardAddress(v);
    }
    LHP lhpWindow = MakeLhp((WORD)(dwAddress >> 16), (WORD)dwAddress);
    // The highest start is 0x100000 - 0x8000 = F8000, so "-P:F8" passes and "-P:F9" is refused.
    if (LhpFlat(lhpWindow) > ADDRESS_SPACE_END - CARD_WINDOW_SIZE)
        InvalidCardAddress(v);
    // Zero stands for no address given: "-P" and "-P:0" both select D000:0000. It has to be tested
    // before the lower limit, which would refuse it.
    if (dwAddress == 0) {
        lhpWindow = CARD_WINDOW_DEFAULT;
    } else if (lhpWindow.seg < CARD_WINDOW_LOWEST) {
        printf_err("Invalid hex address '%p', should be C800:0000 or above\n", lhpWindow);
        CommandLineError();
    }
    lhpMainFlashBase = lhpWindow;
    bCardProm = 1;
}

// A window the -P switch chose is kept.
static void KvtrSwitch(const char *pszArg)
{
    if (!SameText(pszArg + 1, "KVTR")) {
        printf_err("Invalid syntax for KVTR enable flag\n");
        CommandLineError();
    }
    bCardProm = 1;
    bKVTREnable = 1;
    // Only a window at exactly E000:0000 is moved, so the window of an earlier "-P:C8" stays. A -P
    // that follows replaces whatever is set here.
    if (lhpMainFlashBase.seg == BOARD_WINDOW_SEGMENT && lhpMainFlashBase.off == 0)
        lhpMainFlashBase = CARD_WINDOW_DEFAULT;
}

static void SourceFileSwitch(const char *pszArg)
{
    if (pszArg[2] != ':') {
        printf_err(
            "Invalid syntax for source filename '%s', should be '-F:<filename>'\n"
            " or omitted for default filename '%s'\n",
            pszArg, DEFAULT_FILENAME);
        CommandLineError();
    }
    const char *pszName = pszArg + 3;
    if (!plat_readable(pszName)) {
        print_error(pszName);
        printf_err("Can't access file '%s'\n", pszName);
        CommandLineError();
    }
    // The pointer leads into the argument's own text, not to a copy, so argv must stay unchanged
    // for the whole run.
    pszFileName = pszName;
}

// An existing file is overwritten only with the user's yes.
static void ReadSwitch(const char *pszArg)
{
    if (pszArg[2] == ':') {
        pszOutFileName = pszArg + 3;
    } else if (pszArg[2] == '\0') {
        pszOutFileName = DEFAULT_FILENAME;
    } else {
        printf_err(
            "Invalid syntax for destination filename '%s', should be '-R:<filename>'\n"
            " or '-R' for default filename '%s'\n",
            pszArg, DEFAULT_FILENAME);
        CommandLineError();
    }
    if (plat_exists(pszOutFileName)) {
        printf_err("Overwrite existing file '%s'? ", pszOutFileName);
        // Confirm returns only on a yes or when bConfirm is off. It is asked at once, so -Q spares
        // the user this question only when it comes before -R.
        Confirm();
    }
    eOperation = OP_READ;
}

static void VerboseSwitch(const char *pszArg)
{
    if (pszArg[2] == ':') {
        bVerbose = DecimalValue(pszArg + 3);
    } else if (pszArg[2] == '\0') {
        // -1 has every bit set, so each test of a VERBOSE_ bit succeeds.
        bVerbose = -1;
    } else {
        printf_err(
            "Invalid syntax for verbose flag, should be '-V:<int>'\n"
            " or '-V' for full not '%s'\n",
            pszArg);
        CommandLineError();
    }
}

// Writes the same oSectorProtect as -M and -X, so the last of them on the line decides the number.
// bSectorMask is left as it was.
static void ProtectSwitch(const char *pszArg)
{
    if (pszArg[2] == ':') {
        oSectorProtect = ahtol(pszArg + 3);
    } else if (pszArg[2] == '\0') {
        oSectorProtect = NO_SECTOR;
    } else {
        printf_err("Invalid syntax for Protect parameter '%s', should be '-M:<hexnumber>'\n",
                   pszArg);
        CommandLineError();
    }
    eOperation = OP_PROGRAM_VERIFY;
}

// The value of a switch that must be "-?:<hexnumber>"; pszError names it.
static DWORD HexSwitchValue(const char *pszArg, const char *pszError)
{
    if (pszArg[2] != ':') {
        printf_err(pszError, pszArg);
        CommandLineError();
    }
    return ahtol(pszArg + 3);
}

static void ApplySwitch(const char *pszArg)
{
    char chSwitch = (char)UpperCase(pszArg[1]);
    if (chSwitch >= '0' && chSwitch <= '9') {
        // The digits are the switch itself, so parsing starts at them: "-3" gives 3 retries. The
        // cast to WORD undoes the sign, and 40000 stays 40000.
        cMaxRetries = (WORD)DecimalValue(pszArg + 1);
        return;
    }
    switch (chSwitch) {
        case '!':
            BannerSwitch(pszArg);
            break;
        case '?':
        case 'H':
            // Only "H2" in full gives the advanced screen; any other text after the H gives the
            // main one.
            if (SameText(pszArg + 1, "H2"))
                Usage2();
            else
                Usage();
            // Help ends the run here, so control does not fall into the next case.
            plat_exit(EXIT_DECLINED);
        case 'A':
            bAlternate = 1;
            break;
        case 'B':
            ProtectSwitch(pszArg);
            break;
        case 'C':
            eOperation = OP_COMPARE;
            break;
        case 'D':
            // Die then asks whether to go on instead of ending the run.
            bDieForFatal = 0;
            break;
        case 'F':
            SourceFileSwitch(pszArg);
            break;
        case 'K':
            KvtrSwitch(pszArg);
            break;
        case 'M':
            oSectorProtect = HexSwitchValue(
                pszArg, "Invalid syntax for Mask parameter '%s', should be '-M:<hexnumber>'\n");
            // -M and -X store their number in the same place, and this flag alone tells them
            // apart: 1 for writing only that sector, 0 for leaving it out.
            bSectorMask = 1;
            break;
        case 'N':
            bNoWrite = 1;
            break;
        case 'O':
            offset = HexSwitchValue(
                pszArg, "Invalid syntax for offset parameter '%s', should be '-O:<hexnumber>'\n");
            break;
        case 'P':
            CardWindowSwitch(pszArg);
            break;
        case 'Q':
            bConfirm = 0;
            break;
        case 'R':
            ReadSwitch(pszArg);
            break;
        case 'V':
            VerboseSwitch(pszArg);
            break;
        case 'X':
            oSectorProtect = HexSwitchValue(
                pszArg, "Invalid syntax for exclude parameter '%s', should be '-X:<hexnumber>'\n");
            bSectorMask = 0;
            break;
        default:
            printf_err("Invalid Parameter '%s'\n use -H or -? for help\n", pszArg);
            CommandLineError();
    }
}

void ParseArguments(int16_t argc, char **argv)
{
    // Set before the first switch is read, because Usage prints it.
    pszProgName = argv[0];
    for (int16_t i = 1; i < argc; i++) {
        const char *pszArg = argv[i];
        if (pszArg[0] != '-' && pszArg[0] != '/') {
            printf_err("Invalid Parameter '%s'\n", pszArg);
            Usage();
            CommandLineError();
        }
        ApplySwitch(pszArg);
    }
    // A read writes its own file and needs no image.
    if (pszFileName == nullptr && eOperation != OP_READ) {
        pszFileName = DEFAULT_FILENAME;
        if (!plat_readable(pszFileName)) {
            printf_out("Can't access file '%s': ", pszFileName);
            print_error("");
            Usage();
            CommandLineError();
        }
    }
}
