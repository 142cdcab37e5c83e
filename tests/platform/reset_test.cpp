// hosted::reset, between two runs of the system in one process.
#include <gtest/gtest.h>

#include <string>

#include "hosted/hosted.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"
#include "zelkov/platform.h"

namespace {

// Uses up memory, keys, colours and screen in a first run, resets, and checks that a second SimPC
// finds the starting state again; a last test checks that port access throws once the machine is
// gone.
TEST(Reset, SecondRunStartsAsANewProcess) {
    TempDir dir;
    std::string out;
    std::string err;
    {
        SimPC pc;
        pc.keys("a");
        EXPECT_FALSE(LhpIsNull(plat_halloc(16, 32768)));  // all there is
        EXPECT_NE(plat_fopen((dir / "open.bin").c_str(), "wb"), nullptr);
        _setbkcolor(4);
        _settextcolor(31);
        _settextposition(5, 5);
        _outtext("left");
        hosted::reset();
        hosted::capture_console(&out, &err);
        printf_out("captured?");
        hosted::capture_console(nullptr, nullptr);
    }
    EXPECT_EQ(out, "captured?");  // capture had ended: re-captured only by hand
    SimPC pc;
    // The first run took all 16 * 32768 bytes, so a block at 2000:0000 is possible only if they
    // were given back.
    EXPECT_EQ(plat_halloc(4, 32768).seg, 0x2000);
    EXPECT_EQ(plat_getch(), KEY_NONE);
    EXPECT_EQ(_gettextcolor(), 7);
    EXPECT_EQ(_setbkcolor(0), 0L);
    EXPECT_EQ(hosted::screen_row(5), std::string(80, ' '));
    printf_out("x");
    EXPECT_EQ(pc.out(), "x");
}

TEST(Reset, DetachesTheMachine) {
    { SimPC pc; }
    EXPECT_THROW(plat_inp(0x61), std::logic_error);
}

}  // namespace
