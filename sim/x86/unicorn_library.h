// libunicorn is opened at the first use of the x86 CPU rather than linked:
// loading its 20 MB at every start would tax the runs that never use it.
#pragma once

#include <string>

namespace sim::x86 {

// Opens libunicorn, the first time; empty when it is there, else why it is
// not and which package brings it.
const std::string& unicorn_missing();

}  // namespace sim::x86
