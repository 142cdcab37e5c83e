// The flash access bracket: chipset attribute registers, cache, interrupts
// and the exit-safety flag, on every machine type.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine_fixture.h"
#include "sim/boards/morva.h"
#include "sim/boards/tavrek.h"
#include "zelkov/huge.h"
#include "zelkov/platform.h"

namespace {

enum class Unit { kConfig, kMorva, kBcu };

// One register write of the bracket, whichever way the board is reached.
struct RegWrite {
    Unit eUnit;
    uint16_t pfa;  // kConfig only
    uint32_t dwRegister;
    uint32_t dwValue;
    bool operator==(const RegWrite&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RegWrite& w) {
    return out << "{" << static_cast<int>(w.eUnit) << " " << std::hex << w.pfa << ":"
               << w.dwRegister << " = " << w.dwValue << "}";
}

// The chipset register writes since the mark: configuration cycles, Morva
// index/data pairs and BCU index/data pairs.
std::vector<RegWrite> RegisterWrites(const SimPC& pc) {
    std::vector<RegWrite> aWrites;
    uint32_t dwIndex = 0;
    for (const sim::Event& e : pc.events()) {
        if (e.kind == sim::EventKind::kConfigWrite) {
            aWrites.push_back(
                {Unit::kConfig, static_cast<uint16_t>(e.address >> 8), e.address & 0xFF, e.value});
        } else if (e.kind == sim::EventKind::kPortWrite) {
            switch (e.address) {
                case 0xEC:
                case 0x28:
                    dwIndex = e.value;
                    break;
                case 0xED:
                    aWrites.push_back({Unit::kMorva, 0, dwIndex, e.value});
                    break;
                case 0x24:
                    aWrites.push_back({Unit::kBcu, 0, dwIndex, e.value});
                    break;
            }
        }
    }
    return aWrites;
}

uint32_t CurrentValue(SimPC& pc, const RegWrite& w) {
    switch (w.eUnit) {
        case Unit::kConfig:
            return pc.machine().pci().find(w.pfa)->reg(static_cast<uint8_t>(w.dwRegister));
        case Unit::kMorva:
            return dynamic_cast<sim::MorvaBoard&>(pc.machine().board())
                .reg(static_cast<uint8_t>(w.dwRegister));
        case Unit::kBcu:
            return dynamic_cast<sim::TavrekBoard&>(pc.machine().board()).bcu_reg(w.dwRegister);
    }
    return 0;
}

struct BracketCase {
    MachineSetup setup;
    std::vector<RegWrite> aOpen;  // in the order made
};

void PrintTo(const BracketCase& c, std::ostream* out) {
    *out << c.setup.board;
}

RegWrite Cfg(uint16_t pfa, uint8_t byRegister, uint8_t byValue) {
    return {Unit::kConfig, pfa, byRegister, byValue};
}

const BracketCase kBracketCases[] = {
    {{"quarl"}, {Cfg(0, 0x70, 0), Cfg(0, 0x71, 0), Cfg(0, 0x68, 0), Cfg(0, 0x69, 0)}},
    {{"quarl-old", TRUE}, {Cfg(0, 0x70, 0), Cfg(0, 0x71, 0), Cfg(0, 0x68, 0), Cfg(0, 0x69, 0)}},
    {{"quarl-594"}, {Cfg(0, 0x70, 0), Cfg(0, 0x71, 0), Cfg(0, 0x68, 0), Cfg(0, 0x69, 0)}},
    {{"morva"},  // ROMSET 0xF3 at power-on, shadow bits cleared inside
     {{Unit::kMorva, 0, 0x17, 0x55},
      {Unit::kMorva, 0, 0x18, 0x55},
      {Unit::kMorva, 0, 0x11, 0x00},
      {Unit::kMorva, 0, 0x12, 0x00},
      {Unit::kMorva, 0, 0x0C, 0xC3}}},
    {{"tavrek"}, {{Unit::kBcu, 0, 0xFFCD0018, 0}, {Unit::kBcu, 0, 0xFFC00018, 0}}},
    {{"pellion"}, {Cfg(0, 0x5E, 0), Cfg(0, 0x5F, 0), Cfg(0, 0x59, 0)}},
    {{"drennat"},
     {Cfg(0xC8, 0x5E, 0x33), Cfg(0xC8, 0x5F, 0x33), Cfg(0xC8, 0x59, 0x30), Cfg(0xA0, 0x5E, 0x00),
      Cfg(0xA0, 0x5F, 0x00), Cfg(0xA0, 0x59, 0x03)}},
};

class BracketTest : public ::testing::TestWithParam<BracketCase> {};

bool IsRegisterAccess(const sim::Event& e) {
    return e.kind == sim::EventKind::kPortWrite || e.kind == sim::EventKind::kConfigWrite;
}

bool IsCacheControl(const sim::Event& e) {
    return e.kind == sim::EventKind::kCr0Write || e.kind == sim::EventKind::kCacheFlush;
}

// How often interrupts were switched on, by sti or by a restore of the flags.
int InterruptEnables(std::span<const sim::Event> aEvents) {
    int c = 0;
    for (const sim::Event& e : aEvents)
        if (e.kind == sim::EventKind::kInterruptFlag && e.value != 0)
            ++c;
    return c;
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

TEST_P(BracketTest, OpensOntoTheFlashAndRestoresEverything) {
    const BracketCase& c = GetParam();
    SimPC pc(Traced(c.setup.board));
    Establish(pc, c.setup);
    SetFlashPage(0);
    std::vector<RegWrite> aClose;
    for (const RegWrite& w : c.aOpen) {
        aClose.push_back(w);
        aClose.back().dwValue = CurrentValue(pc, w);  // as found at power-on
        ASSERT_NE(aClose.back().dwValue, w.dwValue);
    }
    const uint32_t dwCr0 = pc.machine().cr0();
    EXPECT_EQ(OkToExit(), TRUE);
    EXPECT_FALSE(pc.machine().window_shows_flash());

    pc.mark();
    disable_shadowing();

    EXPECT_EQ(RegisterWrites(pc), c.aOpen);
    EXPECT_EQ(OkToExit(), FALSE);
    EXPECT_TRUE(pc.machine().window_shows_flash());
    EXPECT_FALSE(pc.machine().interrupts_enabled());
    EXPECT_EQ(pc.machine().cr0() & 0x60000000u, 0x60000000u);
    // Interrupts off first and for good, then the cache, then the chipset.
    EXPECT_EQ(pc.events().front().kind, sim::EventKind::kInterruptFlag);
    EXPECT_EQ(pc.events().front().value, 0u);
    EXPECT_EQ(InterruptEnables(pc.events()), 0);
    EXPECT_LT(Positions(pc.events(), IsCacheControl).back(),
              Positions(pc.events(), IsRegisterAccess).front());
    for (DWORD off : {0x00000u, 0x05555u, 0x10000u, 0x1FFFFu})
        EXPECT_EQ(plat_peekb(LhpAdd(MakeLhp(0xE000, 0), off)), pc.chip_bytes()[off]) << off;

    pc.mark();
    enable_shadowing();

    EXPECT_EQ(RegisterWrites(pc), aClose);
    for (const RegWrite& w : aClose)
        EXPECT_EQ(CurrentValue(pc, w), w.dwValue) << w;
    EXPECT_EQ(pc.machine().cr0(), dwCr0);
    EXPECT_TRUE(pc.machine().interrupts_enabled());
    EXPECT_EQ(OkToExit(), TRUE);
    EXPECT_FALSE(pc.machine().window_shows_flash());
    // The chipset first, then the cache, and interrupts on only at the end.
    EXPECT_GT(Positions(pc.events(), IsCacheControl).front(),
              Positions(pc.events(), IsRegisterAccess).back());
    EXPECT_EQ(pc.events().back().kind, sim::EventKind::kInterruptFlag);
    EXPECT_EQ(pc.events().back().value, 1u);
    EXPECT_EQ(InterruptEnables(pc.events()), 1);
    EXPECT_TRUE(pc.machine().violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, BracketTest, ::testing::ValuesIn(kBracketCases),
                         [](const auto& info) {
                             std::string name = info.param.setup.board;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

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
        SimPC pc(Traced("morva"));
        dynamic_cast<sim::MorvaBoard&>(pc.machine().board()).set_reg(0x0C, byROMSETFound);
        Establish(pc, {"morva"});
        disable_shadowing();
        enable_shadowing();
        const std::vector<RegWrite> aWrites = RegisterWrites(pc);
        ASSERT_EQ(aWrites.size(), 10u);
        EXPECT_EQ(aWrites[4], (RegWrite{Unit::kMorva, 0, 0x0C, uint32_t(byInside)}));
        EXPECT_EQ(aWrites[9], (RegWrite{Unit::kMorva, 0, 0x0C, uint32_t(byROMSETFound)}));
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
