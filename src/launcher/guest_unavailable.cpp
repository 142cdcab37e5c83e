// A zelkov-sim built without libunicorn has no x86 CPU to run a guest on.
#include <stdexcept>

#include "launcher/guest_run.h"

namespace hosted {

std::string guest_cpu_missing() {
    return "--exe needs the x86 CPU, and this zelkov-sim was built without libunicorn: "
           "install libunicorn-dev, then rebuild (cmake --preset default --fresh)";
}

int run_guest(const SimOptions&, sim::Machine&, sim::x86::StackUse&) {
    throw std::invalid_argument(guest_cpu_missing());
}

}  // namespace hosted
