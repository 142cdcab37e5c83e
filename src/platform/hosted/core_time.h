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

// A peek or poke and the core's code around it: a turn of a compare,
// checksum or polling loop, of a per-byte programmer, a flash command.
inline constexpr uint64_t kMemoryCallNs = 370;
// A port, flags or CR0 primitive: an instruction or two that the DOS build
// issues in line, in sequences of them (a chipset register's index and
// data, the Morva's gate around each store).
inline constexpr uint64_t kCpuCallNs = 30;
// A byte of a block move or fill (REP MOVSD, a dword at a time).
inline constexpr uint64_t kMovedByteNs = 24;
// A message: the formatter's call that puts it out, its conversions and
// its characters (a line of progress, a masked byte's line).
inline constexpr uint64_t kMessageNs = 30400;

// The units counted since the machine was attached (hosted::core_work()).
struct WorkCounts {
    uint64_t memory_calls = 0;
    uint64_t cpu_calls = 0;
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
inline void charge_memory_call() {
    ++work_counts.memory_calls;
    pc().clock().advance(kMemoryCallNs);
}
inline void charge_cpu_call() {
    ++work_counts.cpu_calls;
    pc().clock().advance(kCpuCallNs);
}
inline void charge_moved_bytes(uint64_t count) {
    work_counts.moved_bytes += count;
    pc().clock().advance(count * kMovedByteNs);
}

}  // namespace hosted::detail
