// The flash write switches and the byte write into the window.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "sim/boards/cards.h"
#include "sim/boards/morva.h"
#include "sim/boards/pellion.h"
#include "sim/chips/intel28f0x0.h"
#include "zelkov/huge.h"
#include "zelkov/platform.h"
#include "zelkov/support.h"

namespace {

TEST(FlashWriteEnable, KvtrSwitchOpensAndGetsItsValueBack) {
    SimPC pc(OnBoard("kvtr"));
    Establish(pc, {"kvtr", FALSE, MC_KVTR});
    bVerbose = VERBOSE_MACHINE;
    auto& card = dynamic_cast<sim::KvtrCard&>(pc.machine().board());
    ASSERT_EQ(card.write_switch(), 0x13);

    FlashWriteEnable(TRUE);
    EXPECT_EQ(card.write_switch(), 0x07);  // write protect off, write enable on
    EXPECT_TRUE(card.writes_enabled());
    EXPECT_EQ(pc.err(), "FlashWrite: KVTR Enable\n");

    pc.clear_console();
    FlashWriteEnable(FALSE);
    EXPECT_FALSE(card.writes_enabled());
    EXPECT_EQ(pc.err(), "FlashWrite: KVTR Disable\n");
    EXPECT_EQ(pc.out(), "");
    EXPECT_EQ(pc.after_exit(), "");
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
        SimPC pc(OnBoard("pellion"));
        auto& board = dynamic_cast<sim::PellionBoard&>(pc.machine().board());
        board.i82371().set_reg(0x4E, c.byBefore);
        Establish(pc, {"pellion"});
        bVerbose = VERBOSE_MACHINE;

        FlashWriteEnable(TRUE);
        EXPECT_EQ(board.i82371().reg(0x4E), c.byEnabled);
        EXPECT_TRUE(board.writes_enabled());
        FlashWriteEnable(FALSE);

        EXPECT_EQ(board.i82371().reg(0x4E), c.byDisabled);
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

// On the Morva a store reaches the chip only while the ROM write gate
// (ROMSET bit 2) is open, and only in the board's own store forms: one
// program pulse lands at the target byte whatever its low address bits,
// and the gate is shut again after every byte.
TEST(WriteByteToFlash, MorvaProgramsTheTargetByteThroughTheGate) {
    SimPC pc(OnBoard("morva"));
    Establish(pc, {"morva"});
    auto& board = dynamic_cast<sim::MorvaBoard&>(pc.machine().board());
    const auto& chip = dynamic_cast<const sim::Intel28F0x0&>(pc.machine().chip());
    std::vector<uint8_t> expected(pc.chip_bytes().begin(), pc.chip_bytes().end());
    SetFlashPage(0);
    disable_shadowing();  // ROMSET 0xF3 at power-on: 0xC3 inside
    ASSERT_EQ(board.reg(0x0C), 0xC3);
    for (WORD wOffset : {0x1230, 0x1231, 0x1232, 0x1233}) {
        SCOPED_TRACE(testing::Message() << std::hex << wOffset);
        const LHP lhpByte = MakeLhp(0xE000, wOffset);
        const uint8_t byValue = static_cast<uint8_t>(expected[wOffset] & (0xA5 ^ wOffset));
        ASSERT_EQ(chip.program_pulses_needed(wOffset, byValue), 1);
        for (BYTE byWrite : {BYTE{0x40}, byValue, BYTE{0xC0}, BYTE{0x00}}) {
            WriteByteToFlash(lhpByte, byWrite);
            EXPECT_EQ(board.reg(0x0C), 0xC3);
            MicroDelay(2);
        }
        expected[wOffset] = byValue;
    }
    for (WORD wOffset = 0x1228; wOffset < 0x1238; wOffset++)
        EXPECT_EQ(plat_peekb(MakeLhp(0xE000, wOffset)), expected[wOffset]) << wOffset;
    enable_shadowing();
    EXPECT_EQ(std::vector<uint8_t>(pc.chip_bytes().begin(), pc.chip_bytes().end()), expected);
}

struct PlainWriteCase {
    MachineSetup setup;
    WORD wSegment;  // the unlock offsets and the command go to this segment
};

// Elsewhere a byte is one plain store: an autoselect command of three of
// them reaches the chip, which then shows its identifier bytes.
TEST(WriteByteToFlash, OneByteStoreElsewhere) {
    const PlainWriteCase aCases[] = {
        {{"quarl"}, 0xE000},
        {{"pellion"}, 0xF000},
        {{"kvtr", FALSE, MC_KVTR}, 0xD000},
    };
    for (const PlainWriteCase& c : aCases) {
        SCOPED_TRACE(c.setup.board);
        SimPC pc(OnBoard(c.setup.board));
        Establish(pc, c.setup);
        FlashWriteEnable(TRUE);
        SetFlashPage(0);
        const LHP lhpWindow = MakeLhp((WORD)(pc.machine().window_base() >> 4), 0);
        disable_shadowing();

        WriteByteToFlash(MakeLhp(c.wSegment, 0x5555), 0xAA);
        WriteByteToFlash(MakeLhp(c.wSegment, 0x2AAA), 0x55);
        WriteByteToFlash(MakeLhp(c.wSegment, 0x5555), 0x90);

        EXPECT_EQ(plat_peekb(lhpWindow), pc.machine().chip().info().maker);
        EXPECT_EQ(plat_peekb(LhpAdd(lhpWindow, 1)), pc.machine().chip().info().device);
        WriteByteToFlash(lhpWindow, 0xF0);
        EXPECT_EQ(plat_peekb(lhpWindow), pc.chip_bytes()[0]);
        enable_shadowing();
    }
}

}  // namespace
