// The user's yes before acting, and the one exit for the driver's fatal
// errors.  Every way out of the process here switches flash writes off.
#include "zelkov/driver.h"
#include "zelkov/machine.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "driver_internal.h"

// KEY_NONE (the input has ended) and 0 (a key without a character) pass
// through, so neither ever counts as an answer.
static int ReadKey(void)
{
    return UpperCase(plat_getch());
}

void HaltUnstable(void)
{
    printf_err("Machine in unstable condition, power off and then on again");
    plat_halt();
}

[[noreturn]] static void ReleaseAndExit(WORD usReturnCode)
{
    if (!LhpIsNull(lhpBufferBase)) {
        plat_hfree(lhpBufferBase);
        lhpBufferBase = LHP_NULL;
    }
    FlashWriteEnable(0);
    plat_exit(usReturnCode);
}

void Confirm(void)
{
    if (!bConfirm) {
        printf_err("\n");
        return;
    }
    printf_err("\nPress Y or y to continue..");
    if (ReadKey() != 'Y') {
        printf_out("\nProgram Aborted!\n");
        DropJournal();
        FlashWriteEnable(0);
        plat_exit(EXIT_DECLINED);
    }
    printf_err("\nConfirmed\n");
}

// When the input has ended nobody can answer, so the run ends as for Q.
void Die(WORD usReturnCode)
{
    if (bDieForFatal) {
        printf_err("Program Ended");
        if (!OkToExit())
            HaltUnstable();
        ReleaseAndExit(usReturnCode);
    }
    printf_err("Q for Quit, any other to continue");
    int iKey = ReadKey();
    if (iKey == 'Q' || iKey == KEY_NONE)
        ReleaseAndExit(usReturnCode);
    printf_err("\n");
}
