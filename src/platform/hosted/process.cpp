// The end of the system's process: exceptions that unwind to where the
// launcher (or a test) called the system.
#include "hosted/hosted.h"
#include "zelkov/platform.h"

void plat_exit(int iCode) {
    throw hosted::Exit{iCode};
}

void plat_halt(void) {
    throw hosted::Halt{};
}
