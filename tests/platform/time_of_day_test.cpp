// The BIOS time of day on the emulated clock.
#include <gtest/gtest.h>

#include "support/sim_pc.h"
#include "zelkov/platform.h"

namespace {

TEST(TimeOfDay, EightOClockAtPowerOnThenTheEmulatedSeconds) {
    SimPC pc;
    EXPECT_EQ(plat_time_of_day(), 8 * 3600L);
    pc.machine().clock().advance(5'000'000'000);
    EXPECT_EQ(plat_time_of_day(), 8 * 3600L + 5);
}

// Each call takes emulated time, so waiting for the next second ends.
TEST(TimeOfDay, LoopWaitingForTheNextSecondEnds) {
    SimPC pc;
    const long start = plat_time_of_day();
    long now;
    while ((now = plat_time_of_day()) == start) {
    }
    EXPECT_EQ(now, start + 1);
    EXPECT_EQ(pc.machine().clock().now_us(), 1'000'000u);  // a microsecond a call
}

}  // namespace
