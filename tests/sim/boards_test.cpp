/*
 * Builds emulated PCs by board name and checks how each board's registers decide whether its
 * memory window shows the flash chip, which page of it appears, and which stores reach it. A test
 * pokes ports or PCI configuration registers, then compares window reads with image_byte at the
 * expected chip offset and the cycles the chip received with flash_writes(). On the boards whose
 * window lies at 0xE0000, the order is to open the window, call mask_for_flash, and only then load
 * or store through it. Cases that change registers mostly build a fresh PC, so no latch or gate
 * state leaks from one to the next.
 */
#include "sim/board.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "emulated_pc.h"
#include "sim/boards/cards.h"
#include "sim/boards/drennat.h"
#include "sim/boards/morva.h"
#include "sim/boards/pellion.h"
#include "sim/boards/quarl.h"
#include "sim/boards/tavrek.h"

namespace {

using simtest::EmulatedPc;
using simtest::FlashCycle;
using simtest::image_byte;
using Cycles = std::vector<FlashCycle>;

// ---- Catalog ----

TEST(BoardCatalog, EveryBoardBuildsWithItsDefaultChipAndShowsItsWindow) {
    struct Case {
        const char* board;
        uint32_t base;
        uint32_t size;
        bool shows_flash;  // at power-on
    };
    // The 0x20000 windows run from 0xE0000 to 0xFFFFF and stay closed until registers are changed.
    // The two cards show their 0x8000 bytes, 0xD0000 to 0xD7FFF, right from power-on, and "none"
    // has no window at all.
    const Case cases[] = {
        {"quarl", 0xE0000, 0x20000, false},     {"quarl-old", 0xE0000, 0x20000, false},
        {"quarl-594", 0xE0000, 0x20000, false}, {"morva", 0xE0000, 0x20000, false},
        {"tavrek", 0xE0000, 0x20000, false},    {"pellion", 0xE0000, 0x20000, false},
        {"drennat", 0xE0000, 0x20000, false},   {"kvtr", 0xD0000, 0x8000, true},
        {"prom", 0xD0000, 0x8000, true},        {"none", 0, 0, false},
    };
    // Equal sizes here, together with the name lookups below, prove that the catalog holds exactly
    // these boards: an extra, missing or duplicate entry fails one of the two checks. A new board
    // therefore needs a row in the table.
    ASSERT_EQ(sim::board_catalog().size(), std::size(cases));
    std::set<std::string> names;
    for (const sim::BoardInfo& info : sim::board_catalog()) {
        names.insert(std::string(info.name));
        EXPECT_FALSE(info.description.empty()) << info.name;
    }
    for (const Case& c : cases) {
        EXPECT_EQ(names.count(c.board), 1u) << c.board;
        EmulatedPc pc(c.board);
        EXPECT_EQ(pc.machine.window_base(), c.base) << c.board;
        EXPECT_EQ(pc.machine.window_size(), c.size) << c.board;
        EXPECT_EQ(pc.machine.window_shows_flash(), c.shows_flash) << c.board;
    }
    // An unknown name must give a null pointer, not a default board. This one begins with a valid
    // name, so a lookup that matched by prefix would be caught.
    EXPECT_EQ(sim::make_board("quarl2", sim::Faults{}, 0xD000), nullptr);
}

TEST(BoardCatalog, CardWindowSitsAtItsJumperedSegment) {
    for (const char* board : {"kvtr", "prom"}) {
        // The last argument is a real-mode segment, so 0xC800 stands for the address 0xC800 * 16 =
        // 0xC8000.
        EmulatedPc pc(board, "", {}, 0xC800);
        EXPECT_EQ(pc.machine.window_base(), 0xC8000u) << board;
        EXPECT_EQ(pc.machine.load8(0xC8005), image_byte(5)) << board;
        // With the jumper moved, the window ends at 0xCFFFF, so the default location must read as
        // empty bus.
        EXPECT_EQ(pc.machine.load8(0xD0005), 0xFF) << board;
    }
}

TEST(BoardCatalog, BiosAreaOfACardPcIsNotTheChip) {
    for (const char* board : {"kvtr", "prom", "none"}) {
        EmulatedPc pc(board);
        EmulatedPc again(board);
        // Counts chance matches between the BIOS area and the chip image. Unrelated bytes agree
        // about once in 256, some 128 times in 0x8000, so the limit of 0x400 leaves ample room
        // while a mapped chip would match everywhere.
        unsigned same_as_chip = 0;
        for (uint32_t i = 0; i < 0x8000; ++i) {
            const uint8_t shown = pc.machine.load8(sim::kBiosBase + i);
            // A second PC of the same board must show the same bytes, so the filler does not vary
            // from run to run.
            EXPECT_EQ(shown, again.machine.load8(sim::kBiosBase + i));
            same_as_chip += shown == image_byte(i) ? 1 : 0;
        }
        EXPECT_LT(same_as_chip, 0x400u) << board;
        EXPECT_EQ(pc.machine.stats().flash_reads, 0u) << board;
    }
}

// ---- Quarl ----

struct QuarlCase {
    // One variant of the board with the identifiers and ports that tell it apart; the tests below
    // loop over the variants to run the same checks on each.
    const char* board;
    uint16_t device_591;
    uint16_t device_593;
    // The latch at this port holds the inverse of page bit 1, and the one at port_low the inverse
    // of page bit 0.
    uint16_t port_high;
    uint16_t port_low;
};

// "quarl-old" differs from "quarl" only in its page ports, and "quarl-594" only in its device
// identifiers.
constexpr QuarlCase kQuarls[] = {
    {"quarl", 0x0005, 0x0006, 0x928, 0x92A},
    {"quarl-old", 0x0005, 0x0006, 0x920, 0x922},
    {"quarl-594", 0x0007, 0x0009, 0x928, 0x92A},
};

// The registers that must all be zero before the window shows the flash.
constexpr uint8_t kQuarlAttributes[] = {0x70, 0x71, 0x68, 0x69};

sim::QuarlBoard& quarl(EmulatedPc& pc) {
    // A cast to a reference throws std::bad_cast when the PC was built with some other board, so a
    // wrong name fails the test at once. The other board accessors in this file work the same way.
    return dynamic_cast<sim::QuarlBoard&>(pc.machine.board());
}

TEST(QuarlBoard, PowerOnRegistersAndIdentifiers) {
    for (const QuarlCase& c : kQuarls) {
        EmulatedPc pc(c.board);
        const sim::QuarlBoard& board = quarl(pc);
        EXPECT_EQ(board.vlsi591().vendor(), 0x1004) << c.board;
        EXPECT_EQ(board.vlsi591().device(), c.device_591) << c.board;
        EXPECT_EQ(board.vlsi593().device(), c.device_593) << c.board;
        std::set<uint8_t> values;
        for (const uint8_t reg : kQuarlAttributes) {
            // Non-zero at power-on means that the window starts closed and that zeroing a register
            // is a visible change.
            EXPECT_NE(pc.config_read8(sim::QuarlBoard::kPfa591, reg), 0) << c.board << reg;
            values.insert(board.vlsi591().reg(reg));
        }
        // Four distinct values let a test notice when code puts a saved value back into the wrong
        // register.
        EXPECT_EQ(values.size(), 4u) << "a swapped save would not show";
        EXPECT_EQ(pc.config_read8(sim::QuarlBoard::kPfa591, 0x7C), 0xC5) << c.board;
        EXPECT_EQ(pc.config_read8(sim::QuarlBoard::kPfa593, 0x6D), 0x81) << c.board;
    }
}

TEST(QuarlBoard, WindowShowsTheFlashOnlyWithAllFourAttributesZero) {
    EmulatedPc pc("quarl");
    for (const uint8_t reg : kQuarlAttributes) {
        pc.config_write8(sim::QuarlBoard::kPfa591, reg, 0x00);
    }
    EXPECT_TRUE(pc.machine.window_shows_flash());
    // One register at a time leaves zero and returns to it, which proves that any single one
    // closes the window and that nothing else is needed to open it again.
    for (const uint8_t reg : kQuarlAttributes) {
        pc.config_write8(sim::QuarlBoard::kPfa591, reg, 0x01);
        EXPECT_FALSE(pc.machine.window_shows_flash()) << std::hex << int{reg};
        pc.config_write8(sim::QuarlBoard::kPfa591, reg, 0x00);
        EXPECT_TRUE(pc.machine.window_shows_flash());
    }
}

TEST(QuarlBoard, PageLatchesHoldTheInversePageBitsOnTheVariantsPorts) {
    struct Latch {
        uint8_t high;
        uint8_t low;
        unsigned page;
    };
    // The page is 3 - (2 * high + low). With high 0 and low 1 that is page 2, so address 0xE0123
    // must read chip offset 2 * 0x20000 + 0x123 = 0x40123.
    const Latch latches[] = {{0, 0, 3}, {0, 1, 2}, {1, 0, 1}, {1, 1, 0}};
    for (const QuarlCase& c : kQuarls) {
        EmulatedPc pc(c.board);
        for (const uint8_t reg : kQuarlAttributes) {
            pc.config_write8(sim::QuarlBoard::kPfa591, reg, 0x00);
        }
        pc.mask_for_flash();
        for (const Latch& l : latches) {
            pc.machine.out8(c.port_high, l.high);
            pc.machine.out8(c.port_low, l.low);
            EXPECT_EQ(quarl(pc).page(), l.page) << c.board;
            EXPECT_EQ(pc.machine.load8(0xE0123), image_byte(l.page * 0x20000 + 0x123)) << c.board;
        }
    }
}

TEST(QuarlBoard, OldPagePortsLeaveTheOtherPairUnclaimed) {
    EmulatedPc pc("quarl-old");
    // This variant listens at 0x920 and 0x922. Writes to the other pair must leave the page at its
    // power-on value of 3, where a claimed pair of ones would select page 0.
    pc.machine.out8(0x928, 1);
    pc.machine.out8(0x92A, 1);
    EXPECT_EQ(quarl(pc).page(), 3u);
    EXPECT_EQ(pc.machine.in8(0x928), 0xFF);
}

TEST(QuarlBoard, PlainWritePathSendsBytesLowestFirstIntoThePage) {
    EmulatedPc pc("quarl");
    for (const uint8_t reg : kQuarlAttributes) {
        pc.config_write8(sim::QuarlBoard::kPfa591, reg, 0x00);
    }
    pc.mask_for_flash();
    pc.machine.out8(0x928, 1);  // page 1
    pc.machine.out8(0x92A, 0);
    // The address is 0x1234 into the window, and page 1 adds 0x20000, giving 0x21234. The low byte
    // 0xAA goes there first, then 0xBB one higher.
    pc.machine.store(0xE1234, 2, 0xBBAA);
    EXPECT_EQ(pc.flash_writes(), (Cycles{{0x21234, 0xAA}, {0x21235, 0xBB}}));
}

TEST(QuarlBoard, ChipAnswersItsIdentifierThroughTheWindow) {
    EmulatedPc pc("quarl");
    for (const uint8_t reg : kQuarlAttributes) {
        pc.config_write8(sim::QuarlBoard::kPfa591, reg, 0x00);
    }
    pc.mask_for_flash();
    // No page is selected first. The unlock addresses work on whatever page is current, because
    // the page only changes address bits above A14, which the chip does not decode for commands.
    pc.machine.store(0xE5555, 1, 0xAA);
    pc.machine.store(0xE2AAA, 1, 0x55);
    pc.machine.store(0xE5555, 1, 0x90);
    EXPECT_EQ(pc.machine.load8(0xE0000), 0x01);
    EXPECT_EQ(pc.machine.load8(0xE0001), 0xA4);
    // A correct command sequence must not be logged as a violation by the machine.
    EXPECT_TRUE(pc.machine.violations().empty());
}

TEST(QuarlBoard, SmiLockKeepsMiscSetBit6) {
    struct Case {
        std::vector<std::string> faults;
        uint8_t after;
    };
    // The write is 0xC5 & 0x3F = 0x05, which clears bits 7 and 6. With the lock, bit 6 comes back
    // set and the register reads 0x45, while bit 7 still clears.
    const Case cases[] = {{{}, 0x05}, {{"smi-locked"}, 0x45}};
    for (const Case& c : cases) {
        EmulatedPc pc("quarl", "", c.faults);
        pc.config_write8(sim::QuarlBoard::kPfa591, 0x7C, 0xC5 & 0x3F);
        EXPECT_EQ(pc.config_read8(sim::QuarlBoard::kPfa591, 0x7C), c.after);
        // The lock covers only the 0x7C register: this one drops from 0x81 to 0x01 in both cases.
        pc.config_write8(sim::QuarlBoard::kPfa593, 0x6D, 0x01);
        EXPECT_EQ(pc.config_read8(sim::QuarlBoard::kPfa593, 0x6D), 0x01);
    }
}

// ---- Morva ----

sim::MorvaBoard& morva(EmulatedPc& pc) {
    return dynamic_cast<sim::MorvaBoard&>(pc.machine.board());
}

uint8_t morva_read(EmulatedPc& pc, uint8_t reg) {
    // Registers sit behind an index and data pair. The index must be written before every access,
    // so a stray write to 0xEC in between would redirect the data port.
    pc.machine.out8(0xEC, reg);
    return pc.machine.in8(0xED);
}

void morva_write(EmulatedPc& pc, uint8_t reg, uint8_t value) {
    pc.machine.out8(0xEC, reg);
    pc.machine.out8(0xED, value);
}

// What the system writes to open the window; 0x0C also keeps its other bits.
void open_morva_window(EmulatedPc& pc) {
    // Register 0x0C starts at 0xF3, and 0xC3 clears bits 4 and 5, the two that keep the window
    // closed. Bit 2, the write gate, stays clear, so a test that wants stores to reach the chip
    // must write 0xC7 afterwards.
    for (const auto& [reg, value] : {std::pair<uint8_t, uint8_t>{0x17, 0x55},
                                     {0x18, 0x55},
                                     {0x11, 0x00},
                                     {0x12, 0x00},
                                     {0x0C, 0xC3}}) {
        morva_write(pc, reg, value);
    }
}

TEST(MorvaBoard, PowerOnRegisters) {
    EmulatedPc pc("morva");
    EXPECT_EQ(morva_read(pc, 0x00), 0x8D);
    EXPECT_EQ(morva_read(pc, 0x0C), 0xF3);
    // The values that open the window. The power-on values must differ from these, from zero and
    // from one another, so that opening, a missed restore and a swapped restore are each visible.
    const std::pair<uint8_t, uint8_t> flash_values[] = {
        {0x17, 0x55}, {0x18, 0x55}, {0x11, 0}, {0x12, 0}};
    std::set<uint8_t> values;
    for (const auto& [reg, flash] : flash_values) {
        const uint8_t value = morva_read(pc, reg);
        EXPECT_NE(value, 0) << std::hex << int{reg};
        EXPECT_NE(value, flash) << std::hex << int{reg};
        values.insert(value);
    }
    EXPECT_EQ(values.size(), 4u);
    EXPECT_FALSE(morva(pc).write_gate_open());
    EXPECT_EQ(morva(pc).page(), 1u);
}

TEST(MorvaBoard, WindowShowsTheFlashOnlyAtTheFlashAccessValues) {
    struct Change {
        uint8_t reg;
        uint8_t value;
        bool shows_flash;
    };
    // Starting from an open window, each row changes one register. The first six break a
    // condition, with 0xD3 setting bit 4 of register 0x0C and 0xE3 setting bit 5. The last two
    // change other bits of 0x0C and must leave the window open.
    const Change changes[] = {
        {0x17, 0x54, false}, {0x18, 0x00, false}, {0x11, 0x01, false}, {0x12, 0x80, false},
        {0x0C, 0xD3, false}, {0x0C, 0xE3, false}, {0x0C, 0x0F, true},  {0x0C, 0xC7, true},
    };
    for (const Change& c : changes) {
        EmulatedPc pc("morva");
        open_morva_window(pc);
        EXPECT_TRUE(pc.machine.window_shows_flash());
        morva_write(pc, c.reg, c.value);
        EXPECT_EQ(pc.machine.window_shows_flash(), c.shows_flash)
            << std::hex << int{c.reg} << "=" << int{c.value};
    }
}

TEST(MorvaBoard, PageBitIsTheInverseOfPort922Bit0) {
    EmulatedPc pc("morva");
    open_morva_window(pc);
    pc.mask_for_flash();
    // Bit 0 of the port is clear at power-on, which selects page 1 and puts the window at chip
    // offset 0x20000.
    EXPECT_EQ(pc.machine.load8(0xE0040), image_byte(0x20040));
    pc.machine.out8(0x922, 0x01);
    EXPECT_EQ(pc.machine.load8(0xE0040), image_byte(0x00040));
    pc.machine.out8(0x922, 0x02);  // bit 0 clear: page 1 again
    EXPECT_EQ(morva(pc).page(), 1u);
}

TEST(MorvaBoard, OnlyTheFlashStorePatternsReachTheChip) {
    struct Case {
        uint32_t offset;
        unsigned width;
        uint32_t value;
        // The cycles the chip must see; an empty list means that the store is lost.
        Cycles reaches;
    };
    // The chip takes its data from byte lane 2, while the start and width of the store choose the
    // low two bits of the chip address: a dword at 0 gives 0, a word at 1 gives 1, a word at 2
    // gives 2 and a byte at 2 gives 3. So the word 0x2211 stored at 0x1001 puts 0x22 on lane 2 and
    // programs 0x22 at 0x1001. The window is on page 1, which adds 0x20000. Other combinations
    // produce no cycle.
    const Case cases[] = {
        {0x1000, 4, 0x44332211, {{0x21000, 0x33}}},  // the data is byte lane 2
        {0x1001, 2, 0x2211, {{0x21001, 0x22}}},
        {0x1002, 2, 0x2211, {{0x21002, 0x11}}},
        {0x1002, 1, 0x11, {{0x21003, 0x11}}},
        {0x1000, 1, 0x11, {}},  // plain byte stores never program the byte
        {0x1001, 1, 0x11, {}},
        {0x1003, 1, 0x11, {}},
        {0x1000, 2, 0x2211, {}},
        {0x1003, 2, 0x2211, {}},
        {0x1001, 4, 0x44332211, {}},
    };
    for (const Case& c : cases) {
        EmulatedPc pc("morva");
        open_morva_window(pc);
        pc.mask_for_flash();
        morva_write(pc, 0x0C, 0xC7);  // the ROM write gate
        pc.machine.store(sim::kBiosBase + c.offset, c.width, c.value);
        EXPECT_EQ(pc.flash_writes(), c.reaches) << std::hex << c.offset << " w" << c.width;
    }
}

TEST(MorvaBoard, NothingReachesTheChipWithTheGateClosedOrTheJumperOff) {
    struct Case {
        std::vector<std::string> faults;
        uint8_t romset;
    };
    // Each row has just one obstacle: the gate closed with the jumper on, then the gate open with
    // the jumper off. Either alone must stop the writes.
    const Case cases[] = {{{}, 0xC3}, {{"jumper-off"}, 0xC7}};
    for (const Case& c : cases) {
        EmulatedPc pc("morva", "", c.faults);
        open_morva_window(pc);
        pc.mask_for_flash();
        morva_write(pc, 0x0C, c.romset);
        // Both stores follow patterns that do reach the chip when nothing blocks them, so an empty
        // list can only come from the gate or the jumper.
        pc.machine.store(0xE0000, 4, 0xAAAAAAAA);
        pc.machine.store(0xE0002, 1, 0xAA);
        EXPECT_TRUE(pc.flash_writes().empty()) << std::hex << int{c.romset};
    }
}

TEST(MorvaBoard, ChipTakesACommandOnlyThroughTheBoardsStore) {
    EmulatedPc pc("morva");
    open_morva_window(pc);
    pc.mask_for_flash();
    morva_write(pc, 0x0C, 0xC7);
    pc.machine.store(0xE0000, 1, 0x90);  // a plain byte store: the chip never sees it
    EXPECT_EQ(pc.machine.load8(0xE0000), image_byte(0x20000));
    pc.machine.store(0xE0000, 4, 0x90909090);  // the store pattern for an address ending in 00
    // This chip enters identifier mode on the single command 0x90, without unlock cycles, and
    // answers at the start of the selected page.
    EXPECT_EQ(pc.machine.load8(0xE0000), 0x89);
    EXPECT_EQ(pc.machine.load8(0xE0001), 0xBD);
}

// ---- Tavrek ----

sim::TavrekBoard& tavrek(EmulatedPc& pc) {
    return dynamic_cast<sim::TavrekBoard&>(pc.machine.board());
}

void esc_write(EmulatedPc& pc, uint8_t reg, uint8_t value) {
    // Index at 0x22, data at 0x23. The write has an effect only while configuration access is
    // open, except for register 0x02, which opens it.
    pc.machine.out8(0x22, reg);
    pc.machine.out8(0x23, value);
}

uint8_t esc_read(EmulatedPc& pc, uint8_t reg) {
    pc.machine.out8(0x22, reg);
    return pc.machine.in8(0x23);
}

void bcu_write(EmulatedPc& pc, uint32_t reg, uint32_t value) {
    // The same index and data scheme with 32-bit ports: the register address goes to 0x28 first,
    // then the value passes through 0x24.
    pc.machine.out32(0x28, reg);
    pc.machine.out32(0x24, value);
}

uint32_t bcu_read(EmulatedPc& pc, uint32_t reg) {
    pc.machine.out32(0x28, reg);
    return pc.machine.in32(0x24);
}

TEST(TavrekBoard, PciIdentifiers) {
    EmulatedPc pc("tavrek");
    EXPECT_EQ(tavrek(pc).bcu().vendor(), 0x102A);
    EXPECT_EQ(tavrek(pc).bcu().device(), 0x0000);
    EXPECT_EQ(tavrek(pc).pceb().vendor(), 0x8086);
    EXPECT_EQ(tavrek(pc).pceb().device(), 0x0482);
}

TEST(TavrekBoard, EscAnswersOnlyWhileConfigurationAccessIsOpen) {
    EmulatedPc pc("tavrek");
    // Access is closed at power-on, so the data port reads as empty bus.
    EXPECT_EQ(esc_read(pc, 0x68), 0xFF);
    esc_write(pc, 0x68, 0x00);  // vanishes
    esc_write(pc, 0x02, 0x0F);
    EXPECT_TRUE(tavrek(pc).esc_open());
    // Still the power-on value, which proves that the earlier write of 0x00 was dropped and not
    // held until access opened.
    EXPECT_EQ(esc_read(pc, 0x68), 0x30);
    EXPECT_EQ(esc_read(pc, 0x69), 0x0E);
    esc_write(pc, 0x02, 0x00);
    EXPECT_EQ(esc_read(pc, 0x69), 0xFF);
    // Register 0x69 supplies the high byte and 0x68 the low byte: 0x0E and 0x30 make 0x0E30. The
    // value stands even after access is closed.
    EXPECT_EQ(tavrek(pc).gpcs(), 0x0E30);
}

TEST(TavrekBoard, WindowShowsTheFlashOnlyWithBothBcuAttributesZero) {
    EmulatedPc pc("tavrek");
    const uint32_t axs = bcu_read(pc, 0xFFCD0018);
    const uint32_t atr = bcu_read(pc, 0xFFC00018);
    EXPECT_NE(axs, 0u);
    EXPECT_NE(atr, 0u);
    // Different power-on values make a restore that swaps the two registers detectable.
    EXPECT_NE(axs, atr);
    bcu_write(pc, 0xFFCD0018, 0);
    EXPECT_FALSE(pc.machine.window_shows_flash());
    bcu_write(pc, 0xFFC00018, 0);
    EXPECT_TRUE(pc.machine.window_shows_flash());
    // Putting back just one of the two is enough to close the window again.
    bcu_write(pc, 0xFFCD0018, axs);
    EXPECT_FALSE(pc.machine.window_shows_flash());
    EXPECT_EQ(bcu_read(pc, 0xFFCD0018), axs);
}

TEST(TavrekBoard, PagePortAtGpcsPlus2UsesBits5And4) {
    EmulatedPc pc("tavrek");
    // The port is the base 0x0E30 plus 2. Its power-on value 0xFF has bits 5 and 4 set, which is
    // page 3.
    EXPECT_EQ(pc.machine.in8(0xE32), 0xFF);
    EXPECT_EQ(tavrek(pc).page(), 3u);
    bcu_write(pc, 0xFFCD0018, 0);
    bcu_write(pc, 0xFFC00018, 0);
    pc.mask_for_flash();
    // 0xDF is 1101 1111 in binary, so bits 5 and 4 read 01. Page 1 puts the window at chip offset
    // 0x20000.
    pc.machine.out8(0xE32, 0xDF);  // page 1, other bits as written
    EXPECT_EQ(pc.machine.in8(0xE32), 0xDF);
    EXPECT_EQ(pc.machine.load8(0xE0010), image_byte(0x20010));
    pc.machine.store(0xE0011, 1, 0x5A);
    EXPECT_EQ(pc.flash_writes(), (Cycles{{0x20011, 0x5A}}));
}

TEST(TavrekBoard, PagePortFollowsTheGpcsBase) {
    EmulatedPc pc("tavrek");
    esc_write(pc, 0x02, 0x0F);
    // Register 0x68 is the low byte of the base, so the base becomes 0x0E40 and the page port
    // moves to 0x0E42. Access had to be opened first or this write would be lost.
    esc_write(pc, 0x68, 0x40);
    EXPECT_EQ(tavrek(pc).page_port(), 0x0E42);
    pc.machine.out8(0xE42, 0x0F);
    EXPECT_EQ(tavrek(pc).page(), 0u);
    // The old address must be released. If it still reached the latch, it would return the 0x0F
    // just written.
    EXPECT_EQ(pc.machine.in8(0xE32), 0xFF);
}

// ---- Pellion ----

sim::PellionBoard& pellion(EmulatedPc& pc) {
    return dynamic_cast<sim::PellionBoard&>(pc.machine.board());
}

// The registers of PCI function 0x0000 that must all be zero before the window shows the flash.
constexpr uint8_t kPam[] = {0x5E, 0x5F, 0x59};

TEST(PellionBoard, PowerOnRegistersAndIdentifiers) {
    EmulatedPc pc("pellion");
    const sim::PciFunction* triton = pc.machine.pci().find(0x0000);
    const sim::PciFunction* i82371 = pc.machine.pci().find(0x0038);
    // Fatal checks, because both pointers are dereferenced below.
    ASSERT_NE(triton, nullptr);
    ASSERT_NE(i82371, nullptr);
    EXPECT_EQ(triton->device(), 0x122D);
    EXPECT_EQ(i82371->device(), 0x122E);
    std::set<uint8_t> values;
    for (const uint8_t reg : kPam) {
        EXPECT_NE(triton->reg(reg), 0);
        values.insert(triton->reg(reg));
    }
    EXPECT_EQ(values.size(), 3u);
    // Bit 2 is clear in 0x03, so writes to the chip are disabled at power-on.
    EXPECT_EQ(pc.config_read8(0x0038, 0x4E), 0x03);
}

TEST(PellionBoard, WindowShowsTheWholeChipWithThePamRegistersZero) {
    EmulatedPc pc("pellion");
    for (const uint8_t reg : kPam) {
        // Checked before each write, so the window must stay closed until the last of the three
        // registers is zero.
        EXPECT_FALSE(pc.machine.window_shows_flash());
        pc.config_write8(0x0000, reg, 0x00);
    }
    EXPECT_TRUE(pc.machine.window_shows_flash());
    pc.mask_for_flash();
    EXPECT_EQ(pc.machine.load8(0xE0000), image_byte(0));
    // The window is as large as the chip and there is no paging, so the last window address maps
    // to the last chip byte, 0x1FFFF.
    EXPECT_EQ(pc.machine.load8(0xFFFFF), image_byte(0x1FFFF));
}

TEST(PellionBoard, WritesReachTheChipOnlyWithRegister4EBit2) {
    EmulatedPc pc("pellion");
    for (const uint8_t reg : kPam) {
        pc.config_write8(0x0000, reg, 0x00);
    }
    pc.mask_for_flash();
    // The window is open but writes are not yet enabled. This store must be dropped for good: the
    // list at the end holds one cycle, not two.
    pc.machine.store(0xE5555, 1, 0xAA);
    EXPECT_TRUE(pc.flash_writes().empty());
    // The power-on value 0x03 with bit 2 added.
    pc.config_write8(0x0038, 0x4E, 0x07);
    EXPECT_TRUE(pellion(pc).writes_enabled());
    pc.machine.store(0xE5555, 1, 0xAA);
    EXPECT_EQ(pc.flash_writes(), (Cycles{{0x05555, 0xAA}}));
}

// ---- Drennat ----

sim::DrennatBoard& drennat(EmulatedPc& pc) {
    return dynamic_cast<sim::DrennatBoard&>(pc.machine.board());
}

// One configuration write that helps to open the window. The table below serves to open it, to
// check the power-on values and to disturb one register at a time.
struct OrionWrite {
    uint16_t pfa;
    uint8_t reg;
    uint8_t value;
};

// The flash-access values, OPB then OMC.
constexpr OrionWrite kOrionOpen[] = {{0x00C8, 0x5E, 0x33}, {0x00C8, 0x5F, 0x33},
                                     {0x00C8, 0x59, 0x30}, {0x00A0, 0x5E, 0x00},
                                     {0x00A0, 0x5F, 0x00}, {0x00A0, 0x59, 0x03}};

TEST(DrennatBoard, PowerOnRegistersDifferFromTheFlashAccessValues) {
    EmulatedPc pc("drennat");
    EXPECT_EQ(drennat(pc).opb().device(), 0x84C4);
    EXPECT_EQ(drennat(pc).omc().device(), 0x84C5);
    for (const OrionWrite& w : kOrionOpen) {
        const uint8_t value = pc.config_read8(w.pfa, w.reg);
        EXPECT_NE(value, 0) << std::hex << w.pfa << ":" << int{w.reg};
        // Separate from the zero check because some flash-access values are not zero. A register
        // that already held its target value would hide a missing write.
        EXPECT_NE(value, w.value) << std::hex << w.pfa << ":" << int{w.reg};
    }
}

TEST(DrennatBoard, WindowShowsTheFlashOnlyWithBothPartsAtTheirValues) {
    EmulatedPc pc("drennat");
    for (const OrionWrite& w : kOrionOpen) {
        // Holds before every write, so the window opens only with the last one and no subset in
        // this order is enough.
        EXPECT_FALSE(pc.machine.window_shows_flash());
        pc.config_write8(w.pfa, w.reg, w.value);
    }
    EXPECT_TRUE(pc.machine.window_shows_flash());
    for (const OrionWrite& w : kOrionOpen) {
        // Flips one bit, for example 0x33 to 0x32 or 0x00 to 0x01. The register is restored before
        // the next turn, so each is tested with the other five correct.
        pc.config_write8(w.pfa, w.reg, w.value ^ 0x01);
        EXPECT_FALSE(pc.machine.window_shows_flash()) << std::hex << w.pfa << ":" << int{w.reg};
        pc.config_write8(w.pfa, w.reg, w.value);
    }
}

TEST(DrennatBoard, PagePortUsesBits7And6AndKeepsTheRest) {
    EmulatedPc pc("drennat");
    // 0xC5 is 1100 0101 in binary: bits 7 and 6 give page 3, and the remaining bits belong to
    // other uses of the port that a page change must preserve.
    EXPECT_EQ(pc.machine.in8(0x3EC), 0xC5);
    EXPECT_EQ(drennat(pc).page(), 3u);
    for (const OrionWrite& w : kOrionOpen) {
        pc.config_write8(w.pfa, w.reg, w.value);
    }
    pc.mask_for_flash();
    // Only bit 6 changes, which selects page 2. The window then starts at 2 * 0x20000 = 0x40000.
    pc.machine.out8(0x3EC, 0x85);
    EXPECT_EQ(pc.machine.in8(0x3EC), 0x85);
    EXPECT_EQ(pc.machine.load8(0xE0003), image_byte(0x40003));
}

// ---- Cards ----

sim::KvtrCard& kvtr(EmulatedPc& pc) {
    return dynamic_cast<sim::KvtrCard&>(pc.machine.board());
}

TEST(KvtrCard, PagePortTakesBits2And1AndCannotBeRead) {
    EmulatedPc pc("kvtr");
    for (const unsigned page : {3u, 1u, 2u, 0u}) {
        // Page 3 is written as 0x06. Reading the last window byte checks the far end of the page:
        // 3 * 0x8000 + 0x7FFF = 0x1FFFF.
        pc.machine.out8(0x120, static_cast<uint8_t>(page << 1));
        EXPECT_EQ(kvtr(pc).page(), page);
        EXPECT_EQ(pc.machine.load8(0xD7FFF), image_byte(page * 0x8000 + 0x7FFF)) << page;
        EXPECT_EQ(pc.machine.in8(0x120), 0xFF);
    }
}

TEST(KvtrCard, WriteSwitchNeedsBit2SetAndBit4Clear) {
    struct Case {
        uint8_t write_switch;
        bool reaches;
    };
    // 0x13, the power-on value, fails on both bits. 0x17 has bit 2 but also bit 4, 0x03 lacks bit
    // 2, and 0x04 shows that the low two bits do not matter.
    const Case cases[] = {{0x13, false}, {0x07, true}, {0x17, false}, {0x04, true}, {0x03, false}};
    for (const Case& c : cases) {
        EmulatedPc pc("kvtr");
        EXPECT_EQ(pc.machine.in8(0x122), 0x13);
        pc.machine.out8(0x122, c.write_switch);
        EXPECT_EQ(pc.machine.in8(0x122), c.write_switch);
        pc.machine.out8(0x120, 0x02);  // page 1
        // Offset 0x2AAA on page 1 is chip offset 0x8000 + 0x2AAA = 0xAAAA.
        pc.machine.store(0xD2AAA, 1, 0x55);
        EXPECT_EQ(pc.flash_writes(), (c.reaches ? Cycles{{0x0AAAA, 0x55}} : Cycles{}))
            << std::hex << int{c.write_switch};
    }
}

TEST(PromCard, UnpagedWindowTakesEveryStore) {
    EmulatedPc pc("prom");
    EXPECT_EQ(pc.machine.load8(0xD1234), image_byte(0x1234));
    pc.machine.out8(0x120, 0x06);  // no page select on this card
    EXPECT_EQ(pc.machine.load8(0xD1234), image_byte(0x1234));
    // There is no write switch to set first, and a dword store arrives as four byte cycles, lowest
    // address first.
    pc.machine.store(0xD0100, 4, 0x44332211);
    EXPECT_EQ(pc.flash_writes(),
              (Cycles{{0x100, 0x11}, {0x101, 0x22}, {0x102, 0x33}, {0x103, 0x44}}));
}

TEST(PlainPc, NothingAnswersAnyProbe) {
    EmulatedPc pc("none");
    EXPECT_TRUE(pc.machine.pci().functions().empty());
    // The index, data, page and switch ports used by the other boards. A probe must find empty bus
    // at each of them.
    for (const uint16_t port : {0xEC, 0xED, 0x22, 0x23, 0x120, 0x122, 0x3EC, 0x928}) {
        EXPECT_EQ(pc.machine.in8(port), 0xFF) << std::hex << port;
    }
    pc.machine.out32(0x28, 0xFFCD0018);
    EXPECT_EQ(pc.machine.in32(0x24), 0xFFFFFFFFu);
    // One store at each place where another board would have its window; neither may reach a chip.
    pc.machine.store(0xE0000, 1, 0x00);
    pc.machine.store(0xD0000, 1, 0x00);
    EXPECT_TRUE(pc.flash_writes().empty());
}

}  // namespace
