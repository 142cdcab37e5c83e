// A machine with zelkov-sim but without libunicorn's runtime library: the
// loader finds nothing (dlopen and dlerror are stood in for), --exe says which
// package brings it, and no CPU is made.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sim/emulated_pc.h"
#include "sim/x86/cpu.h"
#include "sim/x86/unicorn_library.h"

namespace {

char not_found[] =
    ZELKOV_UNICORN_SONAME ": cannot open shared object file: No such file or directory";

}  // namespace

extern "C" void* __wrap_dlopen(const char*, int) {
    return nullptr;
}

extern "C" char* __wrap_dlerror() {
    return not_found;
}

namespace {

TEST(MissingLibrary, ExeNamesThePackageAndNoCpuIsMade) {
    const std::string why = "--exe needs the x86 CPU's library " ZELKOV_UNICORN_SONAME
                            ", which is not installed (Debian package " ZELKOV_UNICORN_PACKAGE
                            "): " +
                            std::string(not_found);
    EXPECT_EQ(sim::x86::unicorn_missing(), why);
    simtest::EmulatedPc pc("quarl");
    try {
        sim::x86::Cpu cpu(pc.machine);
        ADD_FAILURE() << "a CPU was made without its library";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(error.what(), why);
    }
}

}  // namespace
