// A zelkov-sim built without libunicorn has no x86 CPU to run a guest on.
#include <stdexcept>

#include "launcher/guest_run.h"

namespace hosted {

bool guest_cpu_available() {
    return false;
}

int run_guest(const SimOptions&, sim::Machine&) {
    throw std::invalid_argument(
        "--exe needs the x86 CPU, and this zelkov-sim was built without "
        "libunicorn");
}

}  // namespace hosted
