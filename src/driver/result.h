// The run's result: the operation's last line, and the withheld writes that
// make a program run that went to its end a failure all the same.
#pragma once

#include "zelkov/types.h"

// Set when writes were disabled because the chip was not identified, not
// because the user asked for a dry run.
extern BOOL bWritesWithheld;

// The operation's last line, from eOperation and bCompletedOk.
void ReportResult(void);
