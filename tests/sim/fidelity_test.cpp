// What the emulated PC does with a step left out: the cache over the BIOS
// area, the machine DOS finds after the system exits, and the Quarl's SMIs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "emulated_pc.h"
#include "sim/boards/cards.h"
#include "sim/boards/drennat.h"
#include "sim/boards/quarl.h"

namespace {

using simtest::EmulatedPc;

// The area at E0000h shows a 128 KB page, so this address lies 64 KB into it and corresponds to
// image offset 0x10000 once page 0 is open.
constexpr uint32_t kF000 = 0xF0000;

// Each leaves port 0xCF8 as it found it, as the system's primitives do.
void switch_smm_off(EmulatedPc& pc) {
    pc.config_write8(sim::QuarlBoard::kPfa593, sim::QuarlBoard::kSecTl, 0x01);
    pc.config_write8(sim::QuarlBoard::kPfa591, sim::QuarlBoard::kMiscSet, 0x05);
    pc.machine.out32(0xCF8, 0);
}

void set_quarl_attributes(EmulatedPc& pc, const uint8_t (&values)[4]) {
    // The values follow this register order, so the third one goes to 0x68, not to 0x72.
    const uint8_t regs[] = {0x70, 0x71, 0x68, 0x69};
    for (int i = 0; i < 4; ++i) {
        pc.config_write8(sim::QuarlBoard::kPfa591, regs[i], values[i]);
    }
    pc.machine.out32(0xCF8, 0);
}

constexpr uint8_t kQuarlShadow[4] = {0x9A, 0x6E, 0x3B, 0x2D};
constexpr uint8_t kQuarlFlash[4] = {0, 0, 0, 0};

// Page 0 in the window: its bytes differ from the shadowed page 3.
void open_page_0(EmulatedPc& pc) {
    pc.machine.out8(0x928, 1);
    pc.machine.out8(0x92A, 1);
    // The attributes come last, so the page is already selected when the area changes from shadow
    // to flash.
    set_quarl_attributes(pc, kQuarlFlash);
}

// Catches sim::Crash alone; another exception passes through and fails the test under its own
// name.
std::string crash_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const sim::Crash& crash) {
        return crash.what();
    }
    return "no crash";
}

// ---- Cache ----

TEST(BiosCache, LineFilledWithTheCacheOnAnswersUntilWbinvd) {
    EmulatedPc pc("quarl");
    switch_smm_off(pc);
    sim::Machine& m = pc.machine;
    // Must come before the page is opened and the cache disabled: with CD set no new line is
    // filled, and there would be no stale line to find.
    const uint8_t firmware = m.load8(kF000);  // cache on: fills the line
    open_page_0(pc);
    pc.mask_for_flash();
    const uint8_t flash = pc.image.data()[0x10000];
    // If both sources held the same byte, the checks below could not tell a cache hit from a flash
    // read.
    ASSERT_NE(firmware, flash);
    EXPECT_EQ(m.load8(kF000), firmware);                         // CD stops fills, not hits
    EXPECT_EQ(m.load8(kF000 + 0x10), pc.image.data()[0x10010]);  // never filled
    m.wbinvd();
    EXPECT_EQ(m.load8(kF000), flash);
    EXPECT_TRUE(m.cache().empty());
}

TEST(BiosCache, DirtyLineGoesToWhatTheAreaShowsAtWbinvd) {
    EmulatedPc pc("quarl");
    switch_smm_off(pc);
    sim::Machine& m = pc.machine;
    m.load8(kF000);
    m.store(kF000 + 4, 1, 0xAA);  // a write hit stays in the line
    EXPECT_TRUE(pc.flash_writes().empty());
    open_page_0(pc);
    pc.mask_for_flash();
    // Drops the earlier events, so that the writes collected below come from the write-back.
    m.trace().clear();
    m.wbinvd();
    const std::vector<simtest::FlashCycle> writes = pc.flash_writes();
    // The whole 16-byte line is written back, not just the changed byte, and it lands in the page
    // open now rather than in the shadow it was filled from.
    ASSERT_EQ(writes.size(), 16u);
    EXPECT_EQ(writes[0].address, 0x10000u);
    EXPECT_EQ(writes[4], (simtest::FlashCycle{0x10004, 0xAA}));
}

TEST(BiosCache, PollingACachedLineHangs) {
    EmulatedPc pc("quarl");
    switch_smm_off(pc);
    open_page_0(pc);
    pc.machine.cli();  // the cache is left on
    const std::string crash = crash_of([&] {
        // Ends only by the Crash thrown from load8. The first load fills the line and the later
        // ones hit it, so a poll of the flash status would never see a change.
        for (;;) {
            pc.machine.load8(0xE0000);
        }
    });
    EXPECT_EQ(crash,
              "hung: 1048576 reads in a row of the line at E0000h came from the cache, and none "
              "reached the bus");
}

TEST(BiosCache, CardWindowIsNotCached) {
    EmulatedPc pc("kvtr");
    sim::Machine& m = pc.machine;
    m.load8(0xD0000);
    m.load8(0xD0000);
    // Two loads of one address give two flash reads, so the second was not answered by the cache.
    EXPECT_EQ(pc.count(sim::EventKind::kFlashRead), 2u);
    EXPECT_TRUE(m.cache().empty());
}

// ---- After exit ----

struct ExitCase {
    std::string name;
    std::string board;
    std::function<void(EmulatedPc&)> leave;
    std::string crash;  // how the message begins; "no crash" when the machine goes on
};

// Lets GoogleTest print the case name instead of the raw bytes of the structure; it is found
// through the namespace of ExitCase.
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class AfterExit : public testing::TestWithParam<ExitCase> {};

TEST_P(AfterExit, ComparesWithPowerOn) {
    const ExitCase& c = GetParam();
    EmulatedPc pc(c.board);
    c.leave(pc);
    // A prefix is compared, so a case can leave out the part of a message that depends on image
    // bytes. The second run of after_exit happens only when the check fails, to show the text.
    EXPECT_TRUE(crash_of([&] { pc.machine.after_exit(); }).starts_with(c.crash))
        << crash_of([&] { pc.machine.after_exit(); });
}

// In the port messages the mask selects the bits that have to match. For drennat, 40h masked with
// 3Fh is 00h, not the 05h from power-on, while writing 05h keeps those bits and passes. The quarl
// case shows that a changed page and disabled SMIs are accepted leftovers.
INSTANTIATE_TEST_SUITE_P(
    Leftovers, AfterExit,
    testing::Values(
        ExitCase{"untouched", "pellion", [](EmulatedPc&) {}, "no crash"},
        ExitCase{"interrupts_off", "pellion", [](EmulatedPc& pc) { pc.machine.cli(); },
                 "zelkov exited with interrupts disabled: the next timer tick never came"},
        ExitCase{"attribute_not_restored", "pellion",
                 [](EmulatedPc& pc) { pc.config_write8(0x0000, 0x59, 0x00); },
                 "after zelkov exited, PCI function 00h.00h.0 register 59h held 00h where it "
                 "held 10h at power-on"},
        ExitCase{"quarl_smm_off_and_page_changed", "quarl",
                 [](EmulatedPc& pc) {
                     // Neither the SMM registers nor the page port is put back here, and the
                     // machine still goes on.
                     switch_smm_off(pc);
                     pc.machine.out8(0x928, 1);
                 },
                 "no crash"},
        ExitCase{"drennat_other_bits_of_the_page_port", "drennat",
                 [](EmulatedPc& pc) { pc.machine.out8(0x3EC, 0x40); },
                 "after zelkov exited, port 3ECh outside its page bits (mask 3Fh) held 00h where "
                 "it held 05h at power-on"},
        ExitCase{"drennat_page_bits_only", "drennat",
                 [](EmulatedPc& pc) { pc.machine.out8(0x3EC, 0x05); }, "no crash"},
        ExitCase{"tavrek_esc_left_open", "tavrek",
                 [](EmulatedPc& pc) {
                     pc.machine.out8(0x22, 0x02);
                     pc.machine.out8(0x23, 0x0F);
                 },
                 "after zelkov exited, ESC register 02h held 0Fh where it held 00h at power-on"},
        ExitCase{"kvtr_bit_0_of_the_page_port", "kvtr",
                 [](EmulatedPc& pc) { pc.machine.out8(0x120, 0x03); },
                 "after zelkov exited, port 120h outside its page bits (mask 01h) held 01h where "
                 "it held 00h at power-on"},
        ExitCase{"kvtr_write_switch", "kvtr", [](EmulatedPc& pc) { pc.machine.out8(0x122, 0x07); },
                 "after zelkov exited, port 122h held 07h where it held 13h at power-on"},
        ExitCase{"quarl_flash_lines_left_in_the_cache", "quarl",
                 [](EmulatedPc& pc) {
                     // SMIs go off first, since one taken while the flash shows would crash before
                     // the exit check. The load then caches a flash line, and restoring the shadow
                     // without wbinvd leaves that line stale.
                     switch_smm_off(pc);
                     open_page_0(pc);
                     pc.machine.cli();
                     pc.machine.load8(0xFFEA0);  // the cache is still on
                     set_quarl_attributes(pc, kQuarlShadow);
                     // Interrupts come back on, so the stale line is the leftover this case is
                     // about, not a masked timer.
                     pc.machine.sti();
                 },
                 "after zelkov exited, the BIOS area at FFEA0h read "}),
    [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// ---- SMI ----

void run_for(sim::Machine& m, uint64_t ns) {
    const uint64_t until = m.clock().now_ns() + ns;
    while (m.clock().now_ns() < until) {
        // The port read is there to make time pass: the loop ends because bus cycles advance the
        // machine's clock.
        m.in8(0x61);
    }
}

// Interrupts masked, as in the bracket: CLI does not mask an SMI.
TEST(QuarlSmi, TakenWithTheFlashShowingCrashesUntilGenerationIsOff) {
    for (const bool generation : {true, false}) {
        EmulatedPc pc("quarl");
        if (!generation) {
            // This one write, the first of the two in switch_smm_off, is enough to stop SMIs from
            // being generated.
            pc.config_write8(sim::QuarlBoard::kPfa593, sim::QuarlBoard::kSecTl, 0x01);
        }
        pc.mask_for_flash();
        set_quarl_attributes(pc, kQuarlFlash);
        // Four periods leave room for at least one SMI while the flash is showing, so "no crash"
        // in the second round means that none was generated.
        EXPECT_EQ(crash_of([&] { run_for(pc.machine, 4 * sim::kSmiPeriodNs); }),
                  generation ? "system management interrupt taken while the BIOS area showed the "
                               "flash: the SMI handler's code was not there"
                             : "no crash");
    }
}

}  // namespace
