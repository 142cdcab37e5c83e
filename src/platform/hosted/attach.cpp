// Which emulated PC the seam talks to, and its switching off.
#include <stdexcept>

#include "hosted/hosted.h"
#include "hosted/hosted_internal.h"

namespace hosted {

namespace detail {

sim::Machine* attached_machine = nullptr;

void no_machine() {
    throw std::logic_error("the system ran with no emulated PC attached");
}

}  // namespace detail

void attach(sim::Machine* machine) {
    detail::attached_machine = machine;
}

sim::Machine& machine() {
    return detail::pc();
}

void power_off() {
    detail::close_all_files();
    detail::free_all_blocks();
    attach(nullptr);
}

}  // namespace hosted
