// The board's 486 running the core.  The hosted build runs the core at the
// host's speed; what ZELKOV.COM's own code takes for the same work is charged
// by a small model, per unit of work, so that --stats tells how long the
// board takes in both builds alike.  The figures are what the DOS build's
// code takes under zelkov-sim --exe (7.5 ns a byte of code run); a test
// measures them again.  The bus accesses themselves are the machine's.
#pragma once

#include <cstdint>

#include "hosted/hosted_internal.h"

namespace hosted::detail {

// A call of a CPU or memory primitive (port, peek, poke, flags, CR0) and the
// core's code between two of them: a turn of a compare, checksum, polling or
// delay loop, of a per-byte programmer, a flash command.
inline constexpr uint64_t kSeamCallNs = 320;
// A byte of a block move (REP MOVSD, a dword at a time).
inline constexpr uint64_t kMovedByteNs = 33;
// A message: the formatter's call that puts it out, its conversions and
// its characters (a line of progress, a masked byte's line).
inline constexpr uint64_t kMessageNs = 30400;

// The units counted since the machine was attached (hosted::core_work()).
struct WorkCounts {
    uint64_t seam_calls = 0;
    uint64_t moved_bytes = 0;
    uint64_t messages = 0;
};
extern WorkCounts work_counts;

// On the clock of the attached machine, if any.
inline void charge(uint64_t ns) {
    if (attached_machine != nullptr) {
        attached_machine->clock().advance(ns);
    }
}

// On the clock at once; a timed event it passes is taken at the next access.
inline void charge_seam_call() {
    ++work_counts.seam_calls;
    pc().clock().advance(kSeamCallNs);
}

}  // namespace hosted::detail
