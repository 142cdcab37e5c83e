// Huge pointers: arithmetic across 64 KB boundaries, normal form, and the
// byte-wise copy and compare.
#include <gtest/gtest.h>

#include <vector>

#include "machine_fixture.h"
#include "zelkov/huge.h"

// Checks huge pointer arithmetic as plain computation, then copies and compares ranges in an
// emulated PC's memory. A pointer's flat address is its segment times 16 plus its offset, so
// different pairs can name one byte. The operators here compare and print both halves, which makes
// the tests pin the exact form of a result and not just its address. The memory tests fill and
// read by flat address, while the routines under test go through pointers.
static bool operator==(LHP a, LHP b) {
    return a.seg == b.seg && a.off == b.off;
}

static std::ostream& operator<<(std::ostream& out, LHP lhp) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "%04X:%04X", lhp.seg, lhp.off);
    return out << sz;
}

namespace {

struct AddCase {
    LHP lhpStart;
    DWORD cb;
    LHP lhpExpected;
};

TEST(LhpAdd, OffsetTakesLowWordSegmentTheRest) {
    // In the first row the low word 5555 goes to the offset and the high word 1 adds 0x1000 to the
    // segment. In the second, B000 + 5555 is 10555, so the offset keeps 0555 and the carry moves
    // the segment.
    const AddCase aCases[] = {
        {MakeLhp(0xE000, 0x0000), 0x15555, MakeLhp(0xF000, 0x5555)},
        {MakeLhp(0xE000, 0xB000), 0x5555, MakeLhp(0xF000, 0x0555)},  // through the carry
        {MakeLhp(0x1000, 0xFFFF), 1, MakeLhp(0x2000, 0x0000)},
        {MakeLhp(0x0000, 0x8000), 0x18000, MakeLhp(0x2000, 0x0000)},
        {MakeLhp(0x3000, 0x1234), 0, MakeLhp(0x3000, 0x1234)},
    };
    for (const AddCase& c : aCases) {
        const LHP lhp = LhpAdd(c.lhpStart, c.cb);
        EXPECT_EQ(lhp, c.lhpExpected) << c.lhpStart << " + " << std::hex << c.cb;
        EXPECT_EQ(LhpFlat(lhp), LhpFlat(c.lhpStart) + c.cb);
    }
}

TEST(LhpStep, SegmentGrowsWhenOffsetWraps) {
    EXPECT_EQ(LhpStep(MakeLhp(0x1000, 0xFFFF)), MakeLhp(0x2000, 0x0000));
    EXPECT_EQ(LhpStep(MakeLhp(0x1000, 0x0001)), MakeLhp(0x1000, 0x0002));
}

TEST(Normalise, OffsetBelowSixteenSameAddress) {
    // E000:5555 is flat E5555, which splits into segment E555 and offset 5. A pointer already in
    // normal form stays as it is.
    const std::pair<LHP, LHP> aCases[] = {
        {MakeLhp(0xE000, 0x5555), MakeLhp(0xE555, 0x0005)},
        {MakeLhp(0xE555, 0x0005), MakeLhp(0xE555, 0x0005)},
        {MakeLhp(0x0FFF, 0xFFFF), MakeLhp(0x1FFE, 0x000F)},
    };
    for (const auto& [lhpBefore, lhpAfter] : aCases) {
        LHP lhp = lhpBefore;
        Normalise(&lhp);
        EXPECT_EQ(lhp, lhpAfter) << lhpBefore;
    }
}

// Distinct bytes in conventional memory of an emulated plain PC.
class HugeMemoryTest : public ::testing::Test {
protected:
    void Fill(DWORD dwFlat, std::vector<uint8_t> aby) {
        pc_.machine().write_memory(dwFlat, aby.data(), aby.size());
    }
    std::vector<uint8_t> Read(DWORD dwFlat, size_t cb) {
        std::vector<uint8_t> aby(cb);
        pc_.machine().read_memory(dwFlat, aby.data(), cb);
        return aby;
    }

    SimPC pc_{OnBoard("none")};
};

// The second byte comes from 2000:0000, not from 1000:0000 where a copy
// that forgot the segment would find it.
TEST_F(HugeMemoryTest, CopyStepsAcrossSegmentBoundary) {
    Fill(0x10000, {0xEE});
    Fill(0x1FFFF, {0x11, 0x22});
    hmemcpy(MakeLhp(0x3000, 0xFFFF), MakeLhp(0x1000, 0xFFFF), 2);
    EXPECT_EQ(Read(0x3FFFF, 2), (std::vector<uint8_t>{0x11, 0x22}));
    // Still zero, so the destination pointer moved on to 4000:0000 and did not wrap within its own
    // segment.
    EXPECT_EQ(Read(0x30000, 1), (std::vector<uint8_t>{0x00}));
}

TEST_F(HugeMemoryTest, CopyOfNothingAndOfAWholePage) {
    Fill(0x40000, {0x77});
    hmemcpy(MakeLhp(0x4000, 0), MakeLhp(0x2000, 0), 0);
    EXPECT_EQ(Read(0x40000, 1), (std::vector<uint8_t>{0x77}));

    std::vector<uint8_t> abyPage(0x20000);
    // Mixing in the higher bytes of the index makes the two 64 KB halves differ: index 0 gives 0
    // and index 0x10000 gives 1. A copy that read one half twice would show.
    for (size_t i = 0; i < abyPage.size(); i++)
        abyPage[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16));
    Fill(0x20000, abyPage);
    hmemcpy(MakeLhp(0x5000, 0), MakeLhp(0x2000, 0), 0x20000);
    EXPECT_EQ(Read(0x50000, 0x20000), abyPage);
    EXPECT_EQ(Read(0x70000, 1), (std::vector<uint8_t>{0x00}));
}

TEST_F(HugeMemoryTest, CompareSaysOnlyWhetherRangesDiffer) {
    const std::vector<uint8_t> aby = {1, 2, 3, 4, 5};
    Fill(0x1FFFE, aby);
    Fill(0x3FFFE, aby);
    const LHP lhpA = MakeLhp(0x1000, 0xFFFE), lhpB = MakeLhp(0x3000, 0xFFFE);
    EXPECT_EQ(hmemcmp(lhpA, lhpB, 5), 0);
    // Flat 40002 is the fifth byte of the range that starts at 3FFFE, so a compare of four bytes
    // stops just short of it.
    Fill(0x40002, {9});
    EXPECT_EQ(hmemcmp(lhpA, lhpB, 5), 1);  // only the last byte differs
    EXPECT_EQ(hmemcmp(lhpB, lhpA, 5), 1);  // not an ordering
    EXPECT_EQ(hmemcmp(lhpA, lhpB, 4), 0);
    EXPECT_EQ(hmemcmp(lhpA, lhpB, 0), 0);
}

}  // namespace
