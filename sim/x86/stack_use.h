// How deep a DOS program's stack went, in its segment: the loader fills what
// lies above the image with a known byte, and the lowest byte the stack
// changed is counted from the stack's top.
#pragma once

#include <cstdint>

namespace sim::x86 {

struct StackUse {
    uint32_t top = 0;      // the top of the program's block, or the initial SP
    uint32_t deepest = 0;  // bytes below top
};

}  // namespace sim::x86
