// Back to the state of a new process, for tests that run the system twice.
#include "hosted/hosted.h"
#include "hosted/hosted_internal.h"

namespace hosted {

void reset() {
    detail::close_all_files();
    detail::guard_flash_file(nullptr);
    detail::free_all_blocks();
    detail::reset_console();
    detail::reset_keys();
    detail::reset_screen();
    detail::reset_terminal();
    detail::set_last_error(0);
    attach(nullptr);
}

}  // namespace hosted
