// The hardware primitives: interrupt masking, cache control, the real-mode
// test, the refresh-toggle delay and the ESC/BCU files.  The Morva store is
// tried through the byte write, on the board that decodes it.
#include <gtest/gtest.h>

#include <functional>

#include "machine_fixture.h"
#include "sim/boards/tavrek.h"
#include "zelkov/platform.h"
#include "zelkov/support.h"

namespace {

struct MaskedCase {
    const char* name;
    std::function<void()> call;
};

void PrintTo(const MaskedCase& masked, std::ostream* out) {
    *out << masked.name;
}

class MaskingTest : public ::testing::TestWithParam<std::tuple<MaskedCase, bool>> {};

// Every masking primitive makes all its hardware accesses with interrupts
// off and leaves the flag as it found it, on or off.
TEST_P(MaskingTest, LeavesInterruptFlagAsFound) {
    const auto& [masked, bEnabled] = GetParam();
    SimPC pc(Traced("morva"));
    if (bEnabled)
        pc.machine().sti();
    else
        pc.machine().cli();
    pc.mark();

    masked.call();

    EXPECT_EQ(pc.machine().interrupts_enabled(), bEnabled);
    bool bIf = bEnabled;
    bool bMasked = false;
    for (const sim::Event& e : pc.events()) {
        if (e.kind == sim::EventKind::kInterruptFlag) {
            bIf = e.value != 0;
            bMasked = bMasked || !bIf;
        } else {
            EXPECT_FALSE(bIf) << sim::format_event(e);
        }
    }
    EXPECT_TRUE(bMasked);
}

const MaskedCase kMaskedCases[] = {
    {"read_bid_byte", [] { read_bid_byte(0xEC, 0xED, 0x17); }},
    {"write_bid_byte", [] { write_bid_byte(0xEC, 0xED, 0x40, 0x12); }},
    {"SetCacheMode", [] { SetCacheMode(CACHE_OFF); }},
    {"GetCacheMode", [] { GetCacheMode(); }},
    {"read_config_byte", [] { read_config_byte(0x0000, 0x40); }},
    {"read_config_word", [] { read_config_word(0x0000, 0x40); }},
    {"write_config_byte", [] { write_config_byte(0x0000, 0x40, 0x12); }},
    {"write_config_word", [] { write_config_word(0x0000, 0x40, 0x1234); }},
};

INSTANTIATE_TEST_SUITE_P(Primitives, MaskingTest,
                         ::testing::Combine(::testing::ValuesIn(kMaskedCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_IfOn" : "_IfOff");
                         });

struct CacheCase {
    uint32_t dwCr0Before;
    int iMode;
    uint32_t dwCr0After;
};

// Caches are written back and invalidated whatever the mode, an invalid one
// included, and after CR0 is written.
TEST(SetCacheMode, SetsCacheBitsAndFlushes) {
    const CacheCase aCases[] = {
        {0x00000010, CACHE_OFF, 0x60000010}, {0x60000010, CACHE_ON, 0x00000010},
        {0x20000010, CACHE_ON, 0x00000010},  {0x40000010, CACHE_OFF, 0x60000010},
        {0x00000010, 2, 0x00000010},         {0x20000010, -1, 0x20000010},
    };
    for (const CacheCase& c : aCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dwCr0Before << " mode " << c.iMode);
        SimPC pc(Traced("none"));
        pc.machine().set_cr0(c.dwCr0Before);

        SetCacheMode(static_cast<CACHEMODE>(c.iMode));

        EXPECT_EQ(pc.machine().cr0(), c.dwCr0After);
        EXPECT_EQ(pc.machine().cache_flushes(), 1u);
        std::vector<sim::EventKind> aKinds;
        for (const sim::Event& e : pc.events())
            if (e.kind == sim::EventKind::kCr0Write || e.kind == sim::EventKind::kCacheFlush)
                aKinds.push_back(e.kind);
        EXPECT_EQ(aKinds, (std::vector{sim::EventKind::kCr0Write, sim::EventKind::kCacheFlush}));
    }
}

TEST(GetCacheMode, OnOnlyWhenBothBitsClear) {
    const std::pair<uint32_t, CACHEMODE> aCases[] = {
        {0x00000010, CACHE_ON},
        {0x20000010, CACHE_OFF},
        {0x40000010, CACHE_OFF},
        {0x60000011, CACHE_OFF},
    };
    for (const auto& [dwCr0, eMode] : aCases) {
        SimPC pc;
        pc.machine().set_cr0(dwCr0);
        EXPECT_EQ(GetCacheMode(), eMode) << std::hex << dwCr0;
        EXPECT_EQ(pc.machine().cr0(), dwCr0);
    }
}

TEST(IsRealMode, FalseUnderMemoryManager) {
    {
        SimPC pc;
        EXPECT_EQ(IsRealMode(), TRUE);
    }
    SimPC pc(Traced("quarl", {"v86"}));
    EXPECT_EQ(IsRealMode(), FALSE);  // and no CR0 access, which would crash
}

// n waits for n changes of port 0x61 bit 4 (every 15 us): between n - 1 and
// n periods, since the first may come at once; 0 counts 65536.
TEST(MicroDelay, WaitsForRefreshToggles) {
    constexpr uint64_t kPeriodNs = 15000;
    constexpr uint64_t kSlackNs = 2 * sim::kPortAccessNs;
    const std::pair<WORD, uint64_t> aCases[] = {{1, 1}, {2, 2}, {666, 666}, {0, 65536}};
    for (const auto& [wDelay, cToggles] : aCases) {
        SimPC pc;
        pc.machine().clock().advance(4000);  // not on a toggle
        const uint64_t tStart = pc.machine().clock().now_ns();

        MicroDelay(wDelay);

        const uint64_t tElapsed = pc.machine().clock().now_ns() - tStart;
        EXPECT_GE(tElapsed, (cToggles - 1) * kPeriodNs) << wDelay;
        EXPECT_LE(tElapsed, cToggles * kPeriodNs + kSlackNs) << wDelay;
    }
}

TEST(MicroDelay, ReadsOnlyTheSystemControlPort) {
    SimPC pc(Traced("none"));
    MicroDelay(2);
    for (const std::string& line : PortTrace(pc))
        EXPECT_EQ(line.substr(0, 7), "R 0061 ");
}

// Configuration access to the ESC is opened with 0x0F in register 0x02 and
// closed again after every access.
TEST(ESC, ReadAndWriteOpenAndCloseConfigurationAccess) {
    SimPC pc(OnBoard("tavrek"));
    auto& board = dynamic_cast<sim::TavrekBoard&>(pc.machine().board());
    EXPECT_EQ(ReadESC(0x68), 0x30);
    EXPECT_FALSE(board.esc_open());
    EXPECT_EQ(pc.after_exit(), "");

    WriteESC(0x40, 0x5A);
    EXPECT_EQ(board.esc_reg(0x40), 0x5A);
    EXPECT_FALSE(board.esc_open());
    EXPECT_EQ(ReadESC(0x40), 0x5A);
}

TEST(BCU, RegisterThroughIndexAndDataPorts) {
    SimPC pc(OnBoard("tavrek"));
    auto& board = dynamic_cast<sim::TavrekBoard&>(pc.machine().board());
    const uint32_t dwOther = board.bcu_reg(0xFFC00018);
    WriteBCU(0xFFCD0018, 0x12345678);
    EXPECT_EQ(board.bcu_reg(0xFFCD0018), 0x12345678u);
    EXPECT_EQ(board.bcu_reg(0xFFC00018), dwOther);
    EXPECT_EQ(ReadBCU(0xFFCD0018), 0x12345678u);
}

}  // namespace
