// One run of zelkov-sim in each build: the hosted one, and ZELKOV.COM under
// --exe, in directories of their own holding the same files.  What --stats
// reports is read back: the emulated time and, from the hosted build, the
// units of the core's work its cost model charged.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/sim_run.h"

namespace timing {

// A run kind: the emulator's options and zelkov's switches.  The files it
// may name: full.bin (as large as the chip), one.bin (64 KB), both of a
// pattern, and factory.bin, the chip's contents before the run (read by the
// hosted build with `read_switches` first).
struct RunKind {
    std::string name;
    std::vector<std::string> sim_options;
    std::vector<std::string> switches;
    std::string keys = {};
    std::vector<std::string> read_switches = {"-Q"};
};

struct BuildRun {
    SimRun run;
    std::vector<uint8_t> flash;
    double seconds = -1;      // emulated time
    double core_seconds = 0;  // the hosted build's cost model, in that time
    uint64_t memory_calls = 0;
    uint64_t cpu_calls = 0;
    uint64_t moved_bytes = 0;
    uint64_t messages = 0;
};

// Empty when both builds can run, else why not.
std::string unavailable();
BuildRun run_build(const RunKind& kind, bool exe);

// The output with what may rightly differ between runs made the same: the
// merge file's random name, and DQ6 in the status read after a timeout,
// which toggles at every read and so depends on how many polls the time
// allowed.
// Also the run's own directory, which is its TMPDIR.
std::string comparable(const SimRun& run, const std::string& output);

inline void PrintTo(const RunKind& kind, std::ostream* os) {
    *os << kind.name;
}

}  // namespace timing
