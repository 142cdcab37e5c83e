// Back to the state of a new process, for tests that run the system twice.
#include "hosted/hosted.h"
#include "hosted/hosted_internal.h"

namespace hosted {

void reset() {
    power_off();
    guard_flash_file(nullptr);
    detail::reset_console();
    detail::reset_keys();
    detail::reset_screen();
    detail::reset_terminal();
    detail::set_last_error(0);
}

}  // namespace hosted
