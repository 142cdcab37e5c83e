// Memory blocks in the emulated PC's conventional memory, 2000:0000 up to
// the 640 KB line.
#include <gtest/gtest.h>

#include "support/sim_pc.h"
#include "zelkov/platform.h"

namespace {

::testing::AssertionResult At(LHP lhp, WORD seg) {
    if (lhp.seg == seg && lhp.off == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::hex << std::uppercase << lhp.seg << ":" << lhp.off
                                         << " instead of " << seg << ":0";
}

TEST(MemoryBlocks, BufferOfAPageLiesAt2000AndIsZeroed) {
    SimPC pc;
    plat_pokeb(MakeLhp(0x2000, 0), 0xAA);
    plat_pokeb(MakeLhp(0x3FFF, 0xF), 0xBB);
    const LHP buffer = plat_halloc(0x20000 / 32768, 32768);
    EXPECT_TRUE(At(buffer, 0x2000));
    EXPECT_EQ(plat_peekb(MakeLhp(0x2000, 0)), 0);
    EXPECT_EQ(plat_peekb(MakeLhp(0x3FFF, 0xF)), 0);
    EXPECT_TRUE(At(plat_halloc(4, 32768), 0x4000));
}

TEST(MemoryBlocks, ParagraphGranular) {
    SimPC pc;
    EXPECT_TRUE(At(plat_halloc(1, 17), 0x2000));
    EXPECT_TRUE(At(plat_halloc(1, 1), 0x2002));
    EXPECT_TRUE(At(plat_halloc(2, 8), 0x2003));
}

TEST(MemoryBlocks, ExhaustionGivesNullAndNoMemory) {
    SimPC pc;
    EXPECT_TRUE(LhpIsNull(plat_halloc(17, 32768)));  // more than the 512 KB there are
    EXPECT_STREQ(plat_strerror(), "Cannot allocate memory");
    EXPECT_TRUE(At(plat_halloc(16, 32768), 0x2000));  // all of it
    EXPECT_TRUE(LhpIsNull(plat_halloc(1, 16)));
}

// n * size taken in 32 bits would be 32 KB here.
TEST(MemoryBlocks, SizeThatOverflows32BitsIsRefused) {
    SimPC pc;
    EXPECT_TRUE(LhpIsNull(plat_halloc(0x20001, 0x8000)));
    EXPECT_STREQ(plat_strerror(), "Cannot allocate memory");
}

TEST(MemoryBlocks, FreedBlockIsReusedFirstFit) {
    SimPC pc;
    const LHP first = plat_halloc(4, 32768);
    const LHP second = plat_halloc(4, 32768);
    EXPECT_TRUE(At(second, 0x4000));
    plat_hfree(first);
    EXPECT_TRUE(At(plat_halloc(2, 32768), 0x2000));  // the front of the hole
    EXPECT_TRUE(At(plat_halloc(4, 32768), 0x6000));  // the rest of the hole is too small
    EXPECT_TRUE(At(plat_halloc(1, 32768), 0x3000));
}

}  // namespace
