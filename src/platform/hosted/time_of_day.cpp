// The BIOS time of day on the emulated PC: switched on at 08:00:00, then
// running on the emulated clock.
#include "hosted/hosted_internal.h"
#include "zelkov/platform.h"

namespace {

constexpr long kPowerOnSeconds = 8 * 3600;
constexpr long kSecondsPerDay = 24 * 3600;
// A BIOS call takes time, so a loop that waits on the time of day ends.
constexpr uint64_t kBiosCallNs = 1000;

}  // namespace

long plat_time_of_day(void) {
    hosted::detail::call_bios("a clock call", "timer");
    sim::Clock& clock = hosted::detail::pc().clock();
    clock.advance(kBiosCallNs);
    const long seconds = static_cast<long>(clock.now_ns() / 1000000000);
    return (kPowerOnSeconds + seconds) % kSecondsPerDay;
}
