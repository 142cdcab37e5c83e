// enable_interrupts that does nothing: the first bracket leaves them masked.
#include "zelkov/support.h"

void enable_interrupts(void) {}
