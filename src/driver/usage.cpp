// The two help screens: the main switches, and the advanced ones.
#include "zelkov/driver.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"

// szWhat without its "@(#) " marker.
constexpr int WHAT_MARKER_LENGTH = 5;

// DEFAULT_FILENAME is joined to its neighbours at compile time, so it must remain a string
// literal. The entries carry their own line ends, as PrintLines adds none.
static const char *const aszUsage[] = {
    "Where switches, where present, begin with '-' or '/' and case\n",
    " is not significant. Any of the following are allowed.\n\n",
    " -B             - Both Write and verify\n",
    " -C             - compares rather than programs flash\n",
    " -F:<filename>  - overrides default source filename of '" DEFAULT_FILENAME "'\n",
    " -H or -?       - Displays this message\n",
    " -O:<offset>    - Offset in flash of where to overlay image\n",
    " -Q             - Quiet, Do not prompt for confirmation\n",
    " -R             - copies flash to '" DEFAULT_FILENAME "'\n",
    " -R:<filename>  - copies flash to <filename>\n",
    "\n",
    "\n",
    " -H2            - Displays advanced options\n",
};

// The -B:n text is two literals without a comma between them, hence one entry that prints two
// lines. The -V values are separate bits, so they add up: -V:5 is 1 + 4, file handling and machine
// detection.
static const char *const aszUsage2[] = {
    "\n",
    "Advanced options:\n",
    "\n",
    " -A             - Use alternate (OLD) Quarl Flash port addresses\n",
    " -B:n           - Write all but sector n, verify all but sector n,\n"
    "                  Write sector n, verify sector n\n",
    " -M:n           - Mask all writes except to sector n\n",
    " -P             - Program Card Based Flash at address D0000\n",
    " -P:xx          - Program Card Based Flash at address xx000\n",
    " -KVTR          - Enable KVTR card for Flash Writing\n",
    " -V             - Verbose messages (all categories)\n",
    " -V:n           - Verbose messages integer n is sum of:\n",
    "                  1  - File handling messages\n",
    "                  2  - Flash handling messages\n",
    "                  4  - Machine detection messages\n",
    "                  8  - Memory handling messages\n",
    "                  16 - Checksumming messages\n",
    " -X:n           - Exclude writes to sector n\n",
    " -<decimal>     - Number of retries (default = 0)\n",
    " -!             - Display Banner on completion\n",
    " -!!            - As above and pause on Fail\n",
    " -!!!           - As above and pause on Pass\n",
};

static void PrintLines(const char *const *apszLines, int cLines)
{
    // Each entry is passed as data, not as the format, so a percent sign in a help text prints as
    // it stands.
    for (int i = 0; i < cLines; i++)
        printf_err("%s", apszLines[i]);
}

// Returns to the caller, which decides how the process ends.
void Usage(void)
{
    printf_err("%s", szWhat + WHAT_MARKER_LENGTH);
    printf_err("\nUsage:  %s [switches]\n\n", pszProgName);
    // The count comes from the array, so a line can be added without changing a number here.
    PrintLines(aszUsage, (int)(sizeof aszUsage / sizeof aszUsage[0]));
}

// Prints its table alone, without the version text and the program name that Usage puts first.
void Usage2(void)
{
    PrintLines(aszUsage2, (int)(sizeof aszUsage2 / sizeof aszUsage2[0]));
}
