// The flash access bracket: chipset attribute registers, cache, interrupts
// and the exit-safety flag, on every machine type.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine_fixture.h"
#include "sim/boards/morva.h"
#include "zelkov/huge.h"
#include "zelkov/platform.h"

namespace {

const MachineSetup kBoards[] = {{"quarl"},  {"quarl-old", TRUE}, {"quarl-594"}, {"morva"},
                                {"tavrek"}, {"pellion"},         {"drennat"}};

std::string BoardName(const ::testing::TestParamInfo<MachineSetup>& info) {
    std::string name = info.param.board;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Reads the window once after the next timer tick has come.
void PassATick(SimPC& pc) {
    pc.machine().clock().advance(sim::kTimerTickNs);
    plat_peekb(MakeLhp(0xE000, 0));
}

class BracketTest : public ::testing::TestWithParam<MachineSetup> {};

// Inside, the whole BIOS area shows the flash with the cache off and empty and
// interrupts masked; a tick that comes meanwhile waits until the firmware is
// back; afterwards the machine is the one DOS runs on.
TEST_P(BracketTest, OpensOntoTheFlashAndRestoresEverything) {
    SimPC pc(OnBoard(GetParam().board));
    Establish(pc, GetParam());
    SetFlashPage(0);
    const uint32_t dwCr0 = pc.machine().cr0();
    EXPECT_EQ(OkToExit(), TRUE);
    EXPECT_FALSE(pc.machine().window_shows_flash());

    disable_shadowing();

    EXPECT_EQ(OkToExit(), FALSE);
    EXPECT_TRUE(pc.machine().window_shows_flash());
    EXPECT_FALSE(pc.machine().interrupts_enabled());
    EXPECT_EQ(pc.machine().cr0() & 0x60000000u, 0x60000000u);
    EXPECT_TRUE(pc.machine().cache().empty());
    for (DWORD off : {0x00000u, 0x05555u, 0x10000u, 0x1FFFFu})
        EXPECT_EQ(plat_peekb(LhpAdd(MakeLhp(0xE000, 0), off)), pc.chip_bytes()[off]) << off;
    PassATick(pc);

    enable_shadowing();

    EXPECT_EQ(pc.machine().cr0(), dwCr0);
    EXPECT_TRUE(pc.machine().interrupts_enabled());
    EXPECT_EQ(OkToExit(), TRUE);
    EXPECT_FALSE(pc.machine().window_shows_flash());
    EXPECT_TRUE(pc.machine().violations().empty());
    EXPECT_EQ(pc.after_exit(), "");
}

// A tick at any moment of the opening call is taken while the firmware is
// still in place, or held until the close.
TEST_P(BracketTest, TickDuringTheOpenIsTakenBeforeTheFlashShows) {
    SimPC pc(OnBoard(GetParam().board));
    Establish(pc, GetParam());
    sim::Clock& clock = pc.machine().clock();
    const uint64_t tStart = clock.now_ns();
    disable_shadowing();
    const uint64_t tOpen = clock.now_ns() - tStart;
    enable_shadowing();
    ASSERT_GT(tOpen, 0u);

    for (uint64_t tBefore = 0; tBefore <= tOpen; tBefore += sim::kWindowAccessNs) {
        SCOPED_TRACE(tBefore);
        uint64_t tTick = (clock.now_ns() / sim::kTimerTickNs + 1) * sim::kTimerTickNs;
        if (tTick - clock.now_ns() <= tBefore)
            tTick += sim::kTimerTickNs;
        clock.advance(tTick - tBefore - clock.now_ns());
        disable_shadowing();
        enable_shadowing();
    }
    EXPECT_EQ(pc.after_exit(), "");
}

// How often interrupts were switched on, by sti or by a restore of the flags.
int InterruptEnables(std::span<const sim::Event> aEvents) {
    int c = 0;
    for (const sim::Event& e : aEvents)
        if (e.kind == sim::EventKind::kInterruptFlag && e.value != 0)
            ++c;
    return c;
}

bool IsRegisterAccess(const sim::Event& e) {
    return e.kind == sim::EventKind::kPortWrite || e.kind == sim::EventKind::kConfigWrite;
}

bool IsCacheControl(const sim::Event& e) {
    return e.kind == sim::EventKind::kCr0Write || e.kind == sim::EventKind::kCacheFlush;
}

// Where in the trace the events that match lie.
std::vector<size_t> Positions(std::span<const sim::Event> aEvents,
                              bool (*pfnMatch)(const sim::Event&)) {
    std::vector<size_t> aPositions;
    for (size_t i = 0; i < aEvents.size(); i++)
        if (pfnMatch(aEvents[i]))
            aPositions.push_back(i);
    return aPositions;
}

// Interrupts off first, then the cache, then the chipset; back in reverse.
// The board cannot show the cache's place while no line is dirty, nor on the
// Tavrek, whose BCU writes do not mask, the place of the interrupt flag in
// the open: so the order itself is checked.
TEST_P(BracketTest, StepsInTheirOrder) {
    SimPC pc(Traced(GetParam().board));
    Establish(pc, GetParam());

    disable_shadowing();
    EXPECT_EQ(pc.events().front().kind, sim::EventKind::kInterruptFlag);
    EXPECT_EQ(pc.events().front().value, 0u);
    EXPECT_EQ(InterruptEnables(pc.events()), 0);
    EXPECT_LT(Positions(pc.events(), IsCacheControl).back(),
              Positions(pc.events(), IsRegisterAccess).front());

    pc.mark();
    enable_shadowing();
    EXPECT_GT(Positions(pc.events(), IsCacheControl).front(),
              Positions(pc.events(), IsRegisterAccess).back());
    EXPECT_EQ(pc.events().back().kind, sim::EventKind::kInterruptFlag);
    EXPECT_EQ(pc.events().back().value, 1u);
    EXPECT_EQ(InterruptEnables(pc.events()), 1);
}

INSTANTIATE_TEST_SUITE_P(Boards, BracketTest, ::testing::ValuesIn(kBoards), BoardName);

// A cache found with one control bit set counts as off, and comes back with
// both set.
TEST(Bracket, CacheModeAsRecordedAtDetection) {
    SimPC pc(Traced("pellion"));
    pc.machine().set_cr0(0x20000010);
    Establish(pc, {"pellion"});
    disable_shadowing();
    enable_shadowing();
    EXPECT_EQ(pc.machine().cr0(), 0x60000010u);
    EXPECT_EQ(pc.machine().cache_flushes(), 2u);
}

TEST(Bracket, CloseEnablesInterruptsEvenIfOffBefore) {
    SimPC pc(Traced("drennat"));
    Establish(pc, {"drennat"});
    pc.machine().cli();
    disable_shadowing();
    enable_shadowing();
    EXPECT_TRUE(pc.machine().interrupts_enabled());
}

// Only the shadow bits 5-4 of ROMSET are cleared inside the bracket.
TEST(Bracket, MorvaRomsetKeepsItsOtherBits) {
    for (const auto& [byROMSETFound, byInside] : {std::pair{0xF7, 0xC7}, std::pair{0xFF, 0xCF}}) {
        SCOPED_TRACE(byROMSETFound);
        SimPC pc(OnBoard("morva"));
        auto& board = dynamic_cast<sim::MorvaBoard&>(pc.machine().board());
        board.set_reg(0x0C, byROMSETFound);
        Establish(pc, {"morva"});
        disable_shadowing();
        EXPECT_EQ(board.reg(0x0C), byInside);
        enable_shadowing();
        EXPECT_EQ(board.reg(0x0C), byROMSETFound);
    }
}

class NoBracketTest : public ::testing::TestWithParam<MachineSetup> {};

TEST_P(NoBracketTest, ChangesNothing) {
    SimPC pc(Traced(GetParam().board));
    Establish(pc, GetParam());

    disable_shadowing();
    EXPECT_EQ(OkToExit(), TRUE);
    enable_shadowing();

    EXPECT_TRUE(pc.events().empty());
    EXPECT_EQ(OkToExit(), TRUE);
    EXPECT_TRUE(pc.machine().interrupts_enabled());
}

INSTANTIATE_TEST_SUITE_P(CardsAndUnknown, NoBracketTest,
                         ::testing::Values(MachineSetup{"kvtr", FALSE, MC_KVTR},
                                           MachineSetup{"prom", FALSE, MC_PROM},
                                           MachineSetup{"none"}),
                         [](const auto& info) { return std::string(info.param.board); });

}  // namespace
