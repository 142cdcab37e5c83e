// The host's text for the last failed file or memory call.
#include <cstring>

#include "hosted/hosted_internal.h"
#include "zelkov/platform.h"

namespace {

int last_error = 0;

}  // namespace

namespace hosted::detail {

void set_last_error(int error) {
    last_error = error;
}

}  // namespace hosted::detail

const char* plat_strerror(void) {
    return std::strerror(last_error);
}
