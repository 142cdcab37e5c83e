// The BIOS time of day on the emulated PC: its real-time clock's.
#include "hosted/hosted_internal.h"
#include "zelkov/platform.h"

namespace {

// A BIOS call takes time, so a loop that waits on the time of day ends.
constexpr uint64_t kBiosCallNs = 1000;

}  // namespace

long plat_time_of_day(void) {
    hosted::detail::call_bios("a clock call", "timer");
    sim::Machine& machine = hosted::detail::pc();
    machine.clock().advance(kBiosCallNs);
    return static_cast<long>(machine.time_of_day_ms() / 1000);
}
