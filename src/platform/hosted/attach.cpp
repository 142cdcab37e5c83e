// Which emulated PC the seam talks to, what the core's code charged on it,
// and its switching off.
#include <stdexcept>

#include "hosted/core_time.h"
#include "hosted/hosted.h"
#include "hosted/hosted_internal.h"

namespace hosted {

namespace detail {

// attach() only stores this pointer; charge() does nothing while it is null.
sim::Machine* attached_machine = nullptr;
WorkCounts work_counts;

void no_machine() {
    throw std::logic_error("the system ran with no emulated PC attached");
}

}  // namespace detail

void attach(sim::Machine* machine) {
    detail::attached_machine = machine;
    // Detaching keeps the counts, so core_work() still answers for the run after power_off().
    if (machine != nullptr) {
        detail::work_counts = {};
        detail::forget_console_kinds();
    }
}

CoreWork core_work() {
    const detail::WorkCounts& counts = detail::work_counts;
    // Two memory calls and one CPU call give 2 * 370 + 30 = 770 ns; the screen or file time
    // plat_write() also charges is left out.
    return {counts.memory_calls, counts.cpu_calls, counts.moved_bytes, counts.messages,
            counts.memory_calls * detail::kMemoryCallNs + counts.cpu_calls * detail::kCpuCallNs +
                counts.moved_bytes * detail::kMovedByteNs + counts.messages * detail::kMessageNs};
}

sim::Machine& machine() {
    return detail::pc();
}

void power_off() {
    flush_console();
    detail::close_all_files();
    detail::free_all_blocks();
    attach(nullptr);
}

void power_fail() {
    // Must come before power_off(), which closes the files and clears the list this walks.
    detail::empty_written_files();
    power_off();
}

}  // namespace hosted
