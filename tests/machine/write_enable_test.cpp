// The flash write switches and the byte write into the window.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "sim/boards/cards.h"
#include "sim/boards/morva.h"
#include "sim/boards/pellion.h"

namespace {

TEST(FlashWriteEnable, KvtrSwitchOpensAndGetsItsValueBack) {
    SimPC pc(Traced("kvtr"));
    Establish(pc, {"kvtr", FALSE, MC_KVTR});
    bVerbose = VERBOSE_MACHINE;
    auto& card = dynamic_cast<sim::KvtrCard&>(pc.machine().board());

    FlashWriteEnable(TRUE);
    EXPECT_EQ(PortTrace(pc), (std::vector<std::string>{"R 0122 13", "W 0122 07"}));
    EXPECT_TRUE(card.writes_enabled());
    EXPECT_EQ(pc.err(), "FlashWrite: KVTR Enable\n");

    pc.mark();
    pc.clear_console();
    FlashWriteEnable(FALSE);
    EXPECT_EQ(PortTrace(pc), (std::vector<std::string>{"W 0122 13"}));
    EXPECT_FALSE(card.writes_enabled());
    EXPECT_EQ(pc.err(), "FlashWrite: KVTR Disable\n");
    EXPECT_EQ(pc.out(), "");
}

struct PellionSwitchCase {
    uint8_t byBefore;
    uint8_t byEnabled;
    uint8_t byDisabled;
};

// Disabling clears bit 2 whatever it was before the run.
TEST(FlashWriteEnable, PellionRegister4E) {
    const PellionSwitchCase aCases[] = {{0x03, 0x07, 0x03}, {0x07, 0x07, 0x03}};
    for (const PellionSwitchCase& c : aCases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.byBefore});
        SimPC pc(Traced("pellion"));
        auto& board = dynamic_cast<sim::PellionBoard&>(pc.machine().board());
        board.i82371().set_reg(0x4E, c.byBefore);
        Establish(pc, {"pellion"});
        bVerbose = VERBOSE_MACHINE;

        FlashWriteEnable(TRUE);
        EXPECT_TRUE(board.writes_enabled());
        FlashWriteEnable(FALSE);

        EXPECT_EQ(pc.config_writes(), (std::vector<ConfigAccess>{{0x0038, 0x4E, c.byEnabled},
                                                                 {0x0038, 0x4E, c.byDisabled}}));
        EXPECT_FALSE(board.writes_enabled());
        EXPECT_EQ(pc.err(), "FlashWrite: PELLION Enable\nFlashWrite: PELLION Disable\n");
    }
}

class NoWriteSwitchTest : public ::testing::TestWithParam<MachineSetup> {};

TEST_P(NoWriteSwitchTest, NoAccessAndNoMessage) {
    SimPC pc(Traced(GetParam().board));
    Establish(pc, GetParam());
    bVerbose = -1;

    FlashWriteEnable(TRUE);
    FlashWriteEnable(FALSE);

    EXPECT_TRUE(pc.events().empty());
    EXPECT_EQ(pc.out(), "");
    EXPECT_EQ(pc.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Machines, NoWriteSwitchTest,
                         ::testing::Values(MachineSetup{"prom", FALSE, MC_PROM},
                                           MachineSetup{"morva"}, MachineSetup{"quarl"},
                                           MachineSetup{"tavrek"}, MachineSetup{"drennat"},
                                           MachineSetup{"none"}),
                         [](const auto& info) { return std::string(info.param.board); });

TEST(FlashWriteEnable, NothingBeforeDetection) {
    SimPC pc(Traced("kvtr"));
    bVerbose = -1;
    FlashWriteEnable(TRUE);
    EXPECT_TRUE(pc.events().empty());
    EXPECT_EQ(pc.err(), "");
}

// On the Morva the ROM write gate (ROMSET bit 2) is open for the one store,
// and the store lands at the target byte whatever its low address bits.
TEST(WriteByteToFlash, MorvaGateAroundEachStore) {
    SimPC pc(Traced("morva"));
    Establish(pc, {"morva"});
    SetFlashPage(0);
    for (WORD wOffset : {0x1230, 0x1231, 0x1232, 0x1233}) {
        SCOPED_TRACE(testing::Message() << std::hex << wOffset);
        disable_shadowing();  // ROMSET 0xF3 at power-on: 0xC3 inside
        ASSERT_EQ(byROMSET2, 0xC3);
        pc.mark();

        WriteByteToFlash(MakeLhp(0xE000, wOffset), 0x00);

        EXPECT_EQ(PortTrace(pc),
                  (std::vector<std::string>{"W 00EC 0C", "W 00ED C7", "W 00EC 0C", "W 00ED C3"}));
        EXPECT_EQ(pc.flash_writes(), (std::vector<FlashAccess>{{0x01230u + (wOffset & 3), 0x00}}));
        std::vector<sim::EventKind> aKinds;
        for (const sim::Event& e : pc.events())
            if (e.kind == sim::EventKind::kPortWrite || e.kind == sim::EventKind::kWindowWrite)
                aKinds.push_back(e.kind);
        ASSERT_EQ(aKinds.size(), 5u);
        EXPECT_EQ(aKinds[2], sim::EventKind::kWindowWrite);  // between gate open and close
        enable_shadowing();
        EXPECT_FALSE(dynamic_cast<sim::MorvaBoard&>(pc.machine().board()).write_gate_open());
    }
}

struct PlainWriteCase {
    MachineSetup setup;
    LHP lhpTarget;
    uint32_t dwPhysical;
};

TEST(WriteByteToFlash, OneByteStoreElsewhere) {
    const PlainWriteCase aCases[] = {
        {{"quarl"}, MakeLhp(0xE000, 0x1233), 0xE1233},
        {{"pellion"}, MakeLhp(0xF000, 0x0001), 0xF0001},
        {{"kvtr", FALSE, MC_KVTR}, MakeLhp(0xD000, 0x5555), 0xD5555},
    };
    for (const PlainWriteCase& c : aCases) {
        SCOPED_TRACE(c.setup.board);
        SimPC pc(Traced(c.setup.board));
        Establish(pc, c.setup);
        disable_shadowing();
        pc.mark();

        WriteByteToFlash(c.lhpTarget, 0xF0);

        std::vector<sim::Event> aStores;
        for (const sim::Event& e : pc.events())
            if (e.kind == sim::EventKind::kWindowWrite)
                aStores.push_back(e);
        ASSERT_EQ(aStores.size(), 1u);
        EXPECT_EQ(aStores[0].address, c.dwPhysical);
        EXPECT_EQ(aStores[0].width, 1);
        EXPECT_EQ(aStores[0].value, 0xF0u);
        EXPECT_TRUE(PortTrace(pc).empty());
        enable_shadowing();
    }
}

}  // namespace
