// The run's result line.
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "result.h"

// Turns the outcome of a run into its closing line.
BOOL bWritesWithheld = FALSE;

// By eOperation.
static const char *const apszResult[4] = {"Read %s\n\n", "Verify %s\n\n", "Programing %s\n\n",
                                          "Programing and Verify %s\n\n"};

void ReportResult(void)
{
    printf_err("\n\n\n");
    // eOperation is the index itself, so its values must keep to 0 to 3 in this order.
    printf_out(apszResult[eOperation], bCompletedOk ? "Completed OK!" : "Failed!");
}
