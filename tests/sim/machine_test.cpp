/*
 * Drives simulated PCs through their ports, memory and CPU instructions, and checks what each
 * access returns, what virtual time it costs, and what it leaves in the trace, the statistics and
 * the violation list. Tests build their own machines, so no state passes between them. Those that
 * need the Quarl's flash visible call open_quarl_window first; from then on a timer interrupt that
 * is taken throws sim::Crash, so long waits either mask interrupts or expect the crash. The bulk
 * wait and poll calls are checked against a second machine that does the same work one access at a
 * time.
 */
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emulated_pc.h"
#include "sim/boards/quarl.h"

namespace {

using sim::EventKind;
using simtest::EmulatedPc;
using simtest::image_byte;

// The Quarl's BIOS area shows the flash once the 591's four attribute registers are zero.
// With SMM off first, as detection leaves it.
void open_quarl_window(EmulatedPc& pc) {
    pc.config_write8(sim::QuarlBoard::kPfa593, sim::QuarlBoard::kSecTl, 0x01);
    pc.config_write8(sim::QuarlBoard::kPfa591, sim::QuarlBoard::kMiscSet, 0x05);
    for (const uint8_t reg : {0x70, 0x71, 0x68, 0x69}) {
        pc.config_write8(sim::QuarlBoard::kPfa591, reg, 0x00);
    }
}

// ---- Clock ----

// The real-time clock starts at the time of day it is given at power-on and
// runs on with the machine's clock, past midnight too.
TEST(MachineClock, TheRealTimeClockRunsOnFromItsPowerOnTime) {
    sim::MachineConfig config = simtest::make_config("quarl", "", {}, 0xD000);
    // Half a second before midnight, 86,399,500 ms. Advancing 400 ms gives 86,399,900; another 200
    // ms would give 86,400,100, which wraps at 86,400,000 to 100.
    config.power_on_ms = (23 * 3600 + 59 * 60 + 59) * 1000 + 500;
    EmulatedPc pc(config);
    EXPECT_EQ(pc.machine.time_of_day_ms(), config.power_on_ms);
    pc.machine.clock().advance(400'000'000);
    EXPECT_EQ(pc.machine.time_of_day_ms(), 86'399'900u);
    pc.machine.clock().advance(200'000'000);
    EXPECT_EQ(pc.machine.time_of_day_ms(), 100u);
}

TEST(MachineClock, AccessesCostTheirVirtualTime) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    struct Case {
        const char* what;
        void (*access)(sim::Machine&);
        uint64_t ns;
    };
    // The cost goes by the kind of access and not by its width: a byte read and a dword write of a
    // port cost the same, as do a byte load and a dword store in RAM.
    const Case cases[] = {
        {"port read", [](sim::Machine& m) { m.in8(0x80); }, sim::kPortAccessNs},
        {"port write", [](sim::Machine& m) { m.out32(0x80, 0); }, sim::kPortAccessNs},
        {"RAM load", [](sim::Machine& m) { m.load8(0x1234); }, sim::kRamAccessNs},
        {"RAM store", [](sim::Machine& m) { m.store(0x1234, 4, 0); }, sim::kRamAccessNs},
        {"BIOS area load", [](sim::Machine& m) { m.load8(0xF0000); }, sim::kWindowAccessNs},
        {"card area store", [](sim::Machine& m) { m.store(0xD0000, 1, 0); }, sim::kWindowAccessNs},
    };
    for (const Case& c : cases) {
        const uint64_t before = m.clock().now_ns();
        c.access(m);
        EXPECT_EQ(m.clock().now_ns() - before, c.ns) << c.what;
    }
}

TEST(MachineClock, RefreshToggleTimesDelayLoops) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    m.out8(0x61, 0xFF);  // writes change nothing
    for (const unsigned toggles : {1u, 2u, 666u}) {
        const uint64_t start = m.clock().now_ns();
        uint8_t reference = m.in8(0x61);
        // Bit 4 is the only bit that may be set, even after the write of 0xFF above.
        EXPECT_EQ(reference & ~0x10, 0);
        for (unsigned i = 0; i < toggles; ++i) {
            uint8_t now;
            while ((now = m.in8(0x61)) == reference) {
            }
            reference = now;
        }
        const uint64_t elapsed = m.clock().now_ns() - start;
        // The wait starts at an unknown phase, so the first change may come at once or a full
        // period later. That puts n toggles between n - 1 and n periods, plus one port access for
        // the read that notices the last change. For a single toggle the lower bound is zero.
        EXPECT_GE(elapsed, (toggles - 1) * sim::kRefreshToggleNs) << toggles;
        EXPECT_LE(elapsed, toggles * sim::kRefreshToggleNs + sim::kPortAccessNs) << toggles;
    }
}

// Waiting for the refresh bit in one call reads, counts, costs and traces what
// reading it byte by byte does, from every phase of the toggle and across
// timer ticks.
TEST(MachineClock, WaitingForAChangeIsReadingUntilOne) {
    for (const bool traced : {false, true}) {
        EmulatedPc bulk("quarl");
        EmulatedPc single("quarl");
        sim::Machine& b = bulk.machine;
        sim::Machine& s = single.machine;
        b.trace().keep(traced);
        s.trace().keep(traced);
        for (int turn = 0; turn < 30000; ++turn) {
            // The delays' wait for a turn; one that sees a change at once; a mask
            // whose other bits never match.
            const uint8_t mask = turn % 3 == 2 ? 0xFF : 0x10;
            // The port only ever shows bit 4, so under the 0xFF mask 0x55 can't come up and the
            // wait ends at its first read.
            uint8_t last = 0x55;
            if (mask == 0x10) {
                // Turns 0, 3, 6 and so on keep the bit as just read and wait for a real toggle.
                // Turns 1, 4, 7 and so on flip it, so the value the port is already showing counts
                // as a change.
                last = static_cast<uint8_t>((b.in8(0x61) & 0x10) ^ (turn % 3 == 1 ? 0x10 : 0));
                // Only the cost matters here: the other machine has just made this read, and both
                // must enter the wait with equal clocks and counters.
                s.in8(0x61);
            }
            uint8_t expected;
            // Reads before it compares, because the bulk call also makes at least one read. A
            // check up front would put the access counts out of step.
            do {
                expected = s.in8(0x61) & mask;
            } while (expected == last);
            ASSERT_EQ(b.in8_until_change(0x61, mask, last), expected) << turn;
            if (turn % 7 == 0) {  // a step off the microsecond grid of the reads
                b.load8(0x500);
                s.load8(0x500);
            }
        }
        // Makes sure the run was long enough to cross timer ticks; without that the equalities
        // below would say nothing about them.
        EXPECT_GT(s.clock().now_ns(), 2 * sim::kTimerTickNs);
        EXPECT_EQ(b.clock().now_ns(), s.clock().now_ns()) << traced;
        EXPECT_EQ(b.stats().port_accesses, s.stats().port_accesses) << traced;
        ASSERT_EQ(b.trace().events().size(), s.trace().events().size()) << traced;
        EXPECT_TRUE(std::ranges::equal(b.trace().events(), s.trace().events(),
                                       [](const sim::Event& x, const sim::Event& y) {
                                           return x.time_ns == y.time_ns && x.kind == y.kind &&
                                                  x.address == y.address && x.value == y.value;
                                       }));
    }
}

// A wait that meets a timed event stops where reading byte by byte does.
TEST(MachineClock, WaitingForAChangeMeetsEventsOnTime) {
    // Indexed by the bulk flag: [0] is the byte by byte run and [1] the bulk one.
    uint64_t crashed_at[2] = {};
    for (const bool bulk : {false, true}) {
        EmulatedPc pc("quarl");
        sim::Machine& m = pc.machine;
        m.trace().keep(false);
        open_quarl_window(pc);
        m.load8(0x500);  // off the microsecond grid of the port accesses
        m.set_smi_source(true);
        uint8_t last = m.in8(0x61) & 0x10;
        try {
            // Has no exit of its own. Only the sim::Crash raised by a timed event ends it, and the
            // handler then notes the clock.
            for (;;) {
                if (bulk) {
                    // The call returns the masked value that ended the wait, which is what the
                    // next wait has to see change. The other branch gets the same value by
                    // flipping bit 4.
                    last = m.in8_until_change(0x61, 0x10, last);
                } else {
                    while ((m.in8(0x61) & 0x10) == last) {
                    }
                    last ^= 0x10;
                }
            }
        } catch (const sim::Crash&) {
            crashed_at[bulk] = m.clock().now_ns();
        }
    }
    // Also proves that a crash was recorded, since the entries start at zero.
    EXPECT_GT(crashed_at[0], sim::kSmiPeriodNs);
    EXPECT_EQ(crashed_at[1], crashed_at[0]);
}

// Polling a sector erase in one call reads, counts and costs what polling it
// turn by turn does, whether the erase ends, DQ5 rises or the count runs out.
TEST(MachineClock, PollingAnEraseIsReadingTurnByTurn) {
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        uint32_t toggle_limit;
    };
    // The first and last cases share a limit high enough that the chip's status ends the poll
    // before the count does; 3000 toggles run out while the erase is still going.
    const Case cases[] = {
        {"erase ends", {}, 1066667},
        {"count runs out", {}, 3000},
        {"DQ5 rises", {"erase-fail=10"}, 1066667},
    };
    for (const Case& c : cases) {
        struct Poll {
            uint8_t status;
            uint8_t reference;
            uint32_t toggles;
        };
        Poll polls[2];
        // Index 0 polls turn by turn and index 1 in bulk. Both machines outlive the loop so that
        // their clocks, counters and images can be compared after it.
        EmulatedPc pcs[2] = {EmulatedPc("quarl", "", c.faults), EmulatedPc("quarl", "", c.faults)};
        for (const bool bulk : {false, true}) {
            EmulatedPc& pc = pcs[bulk];
            sim::Machine& m = pc.machine;
            open_quarl_window(pc);
            // Has to come before the erase: the poll is long, and a timer interrupt taken while
            // the BIOS area shows the flash would crash the machine.
            pc.mask_for_flash();
            m.trace().keep(false);
            // The AMD sector erase command: unlock with AA and 55, setup 80, unlock again, then 30
            // at an address inside the sector. The window starts at 0xE0000, so 0xE5555 reaches
            // chip offset 0x5555 within the selected page.
            for (const auto& [address, value] : {std::pair{0xE5555u, 0xAA},
                                                 {0xE2AAAu, 0x55},
                                                 {0xE5555u, 0x80},
                                                 {0xE5555u, 0xAA},
                                                 {0xE2AAAu, 0x55},
                                                 {0xE0000u, 0x30}}) {
                m.store(address, 1, static_cast<uint32_t>(value));
            }
            // Bit 7 reads 0 during the erase and 1 once the sector is blank. Bit 5 rises when the
            // chip gives up.
            const sim::PollEnd end{
                .mask = 0x80, .want = 0x80, .stop = 0x20, .toggle_limit = c.toggle_limit};
            Poll& poll = polls[bulk];
            // Both machines make these first two reads alike, since the bulk call takes the status
            // and the reference bit as its starting state.
            poll = {m.load8(0xE0000), static_cast<uint8_t>(m.in8(0x61) & 0x10), 0};
            if (bulk) {
                // Returns the last status read and carries the reference bit and toggle count on
                // from the values passed in; all three are compared below.
                poll.status = m.poll_load8(0xE0000, poll.status, end, poll.reference, poll.toggles);
                continue;
            }
            // The order of the checks fixes the access counts. The stop bit is tested on the
            // status already read, before another port read is spent. A status with both the
            // wanted bit and the stop bit set leaves through the wanted test at the bottom.
            while ((poll.status & end.stop) == 0) {
                const auto bit = static_cast<uint8_t>(m.in8(0x61) & 0x10);
                if (bit != poll.reference) {
                    poll.reference = bit;
                    ++poll.toggles;
                }
                // Tested before the load, so a poll that runs out makes no further flash read.
                if (poll.toggles >= end.toggle_limit) {
                    break;
                }
                poll.status = m.load8(0xE0000);
                // The XOR leaves a 1 where a bit differs from the wanted one. Status 0xFF gives
                // 0x7F, masked to 0, and the poll ends; status 0x08 gives 0x88, masked to 0x80,
                // and it goes on.
                if (((poll.status ^ end.want) & end.mask) == 0) {
                    break;
                }
            }
        }
        sim::Machine& single = pcs[0].machine;
        sim::Machine& bulk = pcs[1].machine;
        // Guards against a poll that ends at once, for which the equalities below would hold
        // trivially.
        EXPECT_GT(single.stats().window_reads, 1000u) << c.what;
        EXPECT_EQ(polls[1].status, polls[0].status) << c.what;
        EXPECT_EQ(polls[1].reference, polls[0].reference) << c.what;
        EXPECT_EQ(polls[1].toggles, polls[0].toggles) << c.what;
        EXPECT_EQ(bulk.clock().now_ns(), single.clock().now_ns()) << c.what;
        EXPECT_EQ(bulk.stats().port_accesses, single.stats().port_accesses) << c.what;
        EXPECT_EQ(bulk.stats().window_reads, single.stats().window_reads) << c.what;
        EXPECT_EQ(bulk.stats().flash_reads, single.stats().flash_reads) << c.what;
        EXPECT_TRUE(std::ranges::equal(pcs[1].image.bytes(), pcs[0].image.bytes())) << c.what;
    }
}

// ---- Ports ----

TEST(MachinePorts, UnclaimedPortsFloatAndEveryAccessIsTraced) {
    EmulatedPc pc("none");
    sim::Machine& m = pc.machine;
    EXPECT_EQ(m.in8(0x300), 0xFF);
    EXPECT_EQ(m.in16(0x300), 0xFFFF);
    EXPECT_EQ(m.in32(0x300), 0xFFFFFFFFu);
    // Nothing claims this port, so the write leaves nothing behind and the next read floats again.
    m.out16(0x301, 0x1234);
    EXPECT_EQ(m.in16(0x301), 0xFFFF);

    const std::vector<sim::Event>& events = m.trace().events();
    // Three reads, a write and a read: one event for each access whatever its width, which makes
    // events[3] the write.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1].kind, EventKind::kPortRead);
    EXPECT_EQ(events[1].width, 2);
    EXPECT_EQ(events[1].value, 0xFFFFu);
    EXPECT_EQ(events[3].kind, EventKind::kPortWrite);
    EXPECT_EQ(events[3].address, 0x301u);
    EXPECT_EQ(events[3].value, 0x1234u);
    EXPECT_EQ(m.stats().port_accesses, 5u);
}

// ---- Memory map ----

TEST(MachineMemory, RamIsZeroAtPowerOnAndLittleEndian) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    EXPECT_EQ(m.load8(0x00000), 0);
    EXPECT_EQ(m.load8(0x9FFFF), 0);
    m.store(0x2000, 4, 0x11223344);
    m.store(0x2004, 2, 0xAABB);
    m.store(0x2006, 1, 0xCC);
    const uint8_t expected[] = {0x44, 0x33, 0x22, 0x11, 0xBB, 0xAA, 0xCC};
    for (uint32_t i = 0; i < sizeof expected; ++i) {
        EXPECT_EQ(m.load8(0x2000 + i), expected[i]) << i;
    }
    // Real mode has 20 address lines.
    EXPECT_EQ(m.load8(0x102000), 0x44);
    // Stores wrap as loads do: 0x103000 without bit 20 is 0x3000.
    m.store(0x103000, 1, 0x5A);
    EXPECT_EQ(m.load8(0x3000), 0x5A);
}

TEST(MachineMemory, StoreAcrossTheTopOfRamKeepsOnlyTheRamBytes) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    // The low bytes 0x44 and 0x33 land in the last two bytes of RAM. 0x22 and 0x11 would go to
    // 0xA0000 and 0xA0001, where nothing keeps them.
    m.store(0x9FFFE, 4, 0x11223344);
    EXPECT_EQ(m.load8(0x9FFFE), 0x44);
    EXPECT_EQ(m.load8(0x9FFFF), 0x33);
    EXPECT_EQ(m.load8(0xA0000), 0xFF);
    EXPECT_EQ(m.load8(0xA0001), 0xFF);
}

TEST(MachineMemory, AreaBelowTheCardWindowsFloats) {
    EmulatedPc pc("kvtr");
    sim::Machine& m = pc.machine;
    for (const uint32_t phys : {0xA0000u, 0xB8000u, 0xC7FFFu}) {
        m.store(phys, 1, 0x12);
        EXPECT_EQ(m.load8(phys), 0xFF) << std::hex << phys;
    }
    // Only stores into C8000-FFFFF are window writes.
    EXPECT_EQ(pc.count(EventKind::kWindowWrite), 0u);
    EXPECT_EQ(m.stats().window_reads, 0u);
}

TEST(MachineMemory, BiosAreaShowsWriteProtectedShadowOfThePowerOnPage) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    // The latches select page 3 at power-on; that is what the BIOS shadowed.
    for (const uint32_t offset : {0x00000u, 0x05555u, 0x1FFFFu}) {
        // A page is 128 KB, so page 3 starts at 3 * 0x20000 = 0x60000 in the image.
        EXPECT_EQ(m.load8(sim::kBiosBase + offset), image_byte(0x60000 + offset)) << offset;
    }
    // The store must change neither the shadow nor the chip, yet it is still traced as a window
    // write.
    m.store(0xE0010, 2, 0x0000);
    EXPECT_EQ(m.load8(0xE0010), image_byte(0x60010));
    EXPECT_TRUE(pc.flash_writes().empty());
    EXPECT_EQ(m.stats().flash_reads, 0u);

    const std::vector<sim::Event>& events = m.trace().events();
    ASSERT_EQ(pc.count(EventKind::kWindowWrite), 1u);
    const auto store = std::find_if(events.begin(), events.end(), [](const sim::Event& e) {
        return e.kind == EventKind::kWindowWrite;
    });
    // The dereference relies on the ASSERT above, which stops the test unless the trace holds
    // exactly one such event.
    EXPECT_EQ(store->address, 0xE0010u);
    EXPECT_EQ(store->width, 2);
}

TEST(MachineMemory, OpenWindowReadsTheChipAndAliasesASmallOne) {
    EmulatedPc pc("quarl", "am29f010");  // 128 KB: every page shows the same chip
    open_quarl_window(pc);
    pc.mask_for_flash();
    sim::Machine& m = pc.machine;
    EXPECT_TRUE(m.window_shows_flash());
    EXPECT_EQ(m.load8(0xE0000), image_byte(0));
    EXPECT_EQ(m.load8(0xE1234), image_byte(0x1234));
    m.store(0xE5555, 1, 0xAA);
    // On a 512 KB chip page 3 would make this 0x65555. The 128 KB chip has no address lines for
    // the page, and 0x65555 & 0x1FFFF is 0x05555.
    EXPECT_EQ(pc.flash_writes(), (std::vector<simtest::FlashCycle>{{0x05555, 0xAA}}));
    // One chip read for each load. With the cache on, a load would fill a line and count 16.
    EXPECT_EQ(m.stats().flash_reads, 2u);
    EXPECT_TRUE(m.violations().empty());
}

TEST(MachineMemory, BulkCopiesMoveRamAndFallBackBeyondIt) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) {
        // The values wrap after 255, so the 44 bytes past the top of RAM hold 1 to 44 and none can
        // be mistaken for a floating 0xFF.
        data[i] = static_cast<uint8_t>(i + 1);
    }
    m.write_memory(0x9FF00, data.data(), data.size());  // the last 44 bytes fall in A0000
    std::vector<uint8_t> back(data.size());
    m.read_memory(0x9FF00, back.data(), back.size());
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(back[i], i < 0x100 ? data[i] : 0xFF) << i;
    }
    // RAM is counted by the byte, 0x100 each way. The 44 bytes beyond it don't count.
    EXPECT_EQ(m.stats().ram_accesses, 2u * 0x100);
}

// ---- Construction ----

TEST(MachineConstruction, RefusesWhatItCannotBuild) {
    struct Case {
        const char* board;
        const char* chip;
        uint32_t image_size;
        const char* message;
    };
    // An empty chip name selects the board's own chip, which the last two messages name.
    const Case cases[] = {
        {"x", "", 0x80000, "unknown board 'x'"},
        {"quarl", "am29f999", 0x80000, "unknown chip 'am29f999'"},
        {"quarl", "", 0x40000, "flash file holds 262144 bytes; an am29f040 holds 524288"},
        {"morva", "", 0x80000, "flash file holds 524288 bytes; an i28f020 holds 262144"},
    };
    for (const Case& c : cases) {
        sim::MachineConfig config;
        config.board = c.board;
        config.chip = c.chip;
        sim::FlashImage image = sim::FlashImage::in_memory(std::vector<uint8_t>(c.image_size));
        try {
            sim::Machine machine(config, image);
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// ---- CPU ----

TEST(MachineCpu, PowerOnStateAndFlags) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    EXPECT_EQ(m.read_cr0(), 0x00000010u);
    EXPECT_EQ(m.smsw() & sim::kCr0Pe, 0);
    EXPECT_TRUE(m.interrupts_enabled());
    // Bit 9, 0x0200, is the interrupt flag; bit 1 reads as 1 on every x86.
    EXPECT_EQ(m.save_flags(), 0x0202);
    m.cli();
    EXPECT_EQ(m.save_flags(), 0x0002);
    m.restore_flags(0x0202);
    EXPECT_TRUE(m.interrupts_enabled());
    m.restore_flags(0x0002);
    m.sti();

    std::vector<uint32_t> flags;
    for (const sim::Event& e : m.trace().events()) {
        if (e.kind == EventKind::kInterruptFlag) {
            flags.push_back(e.value);
        }
    }
    // In order: cli, restore with the flag set, restore with it clear, sti. Restoring the flags is
    // traced just as cli and sti are.
    EXPECT_EQ(flags, (std::vector<uint32_t>{0, 1, 0, 1}));
}

TEST(MachineCpu, Cr0WritesAndCacheFlushesAreKeptAndTraced) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    m.write_cr0(0x60000010);
    m.wbinvd();
    m.wbinvd();
    EXPECT_EQ(m.read_cr0(), 0x60000010u);
    // smsw returns the low 16 bits of CR0, so the two cache bits at 29 and 30 drop out.
    EXPECT_EQ(m.smsw(), 0x0010);
    EXPECT_EQ(m.cache_flushes(), 2u);
    EXPECT_EQ(pc.count(EventKind::kCr0Write), 1u);
    EXPECT_EQ(pc.count(EventKind::kCacheFlush), 2u);
    EXPECT_EQ(m.trace().events().front().value, 0x60000010u);
}

TEST(MachineCpu, PrivilegedInstructionsCrashInVirtual8086Mode) {
    EmulatedPc pc("quarl", "", {"v86"});
    sim::Machine& m = pc.machine;
    // smsw isn't privileged, so it works in virtual 8086 mode and can show protection enabled
    // where reading CR0 faults.
    EXPECT_EQ(m.smsw() & sim::kCr0Pe, sim::kCr0Pe);
    EXPECT_THROW(m.read_cr0(), sim::Crash);
    EXPECT_THROW(m.write_cr0(0x60000010), sim::Crash);
    EXPECT_THROW(m.wbinvd(), sim::Crash);
    // cr0() gets at the register without executing an instruction, and shows that the write that
    // crashed changed nothing.
    EXPECT_EQ(m.cr0(), 0x00000010u);
    EXPECT_EQ(m.cache_flushes(), 0u);
}

// ---- Timer interrupt ----

// Spins on port 0x61 for a little more than one timer period.
void wait_one_tick(sim::Machine& m) {
    // Any stretch of a full period contains a tick whatever the phase at the start; the extra 1000
    // ns keep the wait clear of the boundary.
    const uint64_t until = m.clock().now_ns() + sim::kTimerTickNs + 1000;
    while (m.clock().now_ns() < until) {
        m.in8(0x61);
    }
}

TEST(MachineTimer, InterruptWhileTheBiosAreaShowsTheFlashCrashes) {
    EmulatedPc pc("quarl");
    open_quarl_window(pc);
    try {
        wait_one_tick(pc.machine);
        ADD_FAILURE() << "no crash";
    } catch (const sim::Crash& e) {
        EXPECT_STREQ(e.what(), "timer interrupt taken while the BIOS area showed the flash");
    }
}

TEST(MachineTimer, MaskedInterruptIsTakenAtTheNextSti) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    // Masks before the window opens, so the tick in the wait stays pending instead of crashing
    // there.
    m.cli();
    open_quarl_window(pc);
    wait_one_tick(m);
    EXPECT_THROW(m.sti(), sim::Crash);
}

TEST(MachineTimer, InterruptIsHarmlessOnceShadowingIsBack) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    m.cli();
    open_quarl_window(pc);
    wait_one_tick(m);
    // One nonzero attribute register is enough to bring the shadow back. It must happen before
    // sti, which takes the pending tick at once.
    pc.config_write8(sim::QuarlBoard::kPfa591, 0x70, 0x9A);
    m.sti();
    wait_one_tick(m);
    EXPECT_FALSE(m.window_shows_flash());
}

TEST(MachineTimer, CardWindowDoesNotCrash) {
    EmulatedPc pc("kvtr");
    // The flash is visible and interrupts are enabled, but in the card's window. What crashes a
    // tick is the BIOS area showing the flash, not the flash being readable somewhere.
    ASSERT_TRUE(pc.machine.window_shows_flash());
    wait_one_tick(pc.machine);
    wait_one_tick(pc.machine);
}

// ---- Bracket discipline ----

TEST(MachineBracket, FlashAccessOutsideTheBracketIsAViolation) {
    EmulatedPc pc("quarl");
    sim::Machine& m = pc.machine;
    open_quarl_window(pc);
    m.load8(0xE0000);  // power-on: cache on, interrupts enabled; fills a line
    m.cli();
    m.store(0xE5555, 1, 0xAA);  // cache still on; a miss goes to the bus
    m.set_cr0(m.cr0() | sim::kCr0Cd | sim::kCr0Nw);
    // On x86 a disabled cache still answers from the lines it holds, and the first load filled the
    // line that contains the next two addresses. The flush makes those loads go to the chip.
    m.wbinvd();
    m.load8(0xE0001);  // the bracket: no violation
    m.sti();
    m.load8(0xE0002);

    const std::vector<std::string>& lines = m.violations();
    // 16 reads from the line fill at 0x60000 to 0x6000F, the write, and the read after sti. The
    // load at 0xE0001 adds none.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_NE(lines[0].find("flash-read 0x60000"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("with the cache on and interrupts enabled"), std::string::npos);
    EXPECT_NE(lines[15].find("flash-read 0x6000F"), std::string::npos) << lines[15];
    EXPECT_NE(lines[16].find("flash-write 0x65555 0xAA with the cache on"), std::string::npos)
        << lines[16];
    EXPECT_NE(lines[17].find("flash-read 0x60002"), std::string::npos) << lines[17];
    EXPECT_NE(lines[17].find("with interrupts enabled"), std::string::npos) << lines[17];
}

TEST(MachineBracket, ViolationsKeepTheFirstTwentyAndACount) {
    EmulatedPc pc("quarl");
    open_quarl_window(pc);
    pc.machine.set_cr0(pc.machine.cr0() | sim::kCr0Cd | sim::kCr0Nw);  // one access a load
    for (uint32_t i = 0; i < 25; ++i) {
        pc.machine.load8(0xE0000 + i);
    }
    const std::vector<std::string>& lines = pc.machine.violations();
    ASSERT_EQ(lines.size(), 21u);
    // The twentieth line kept is offset 19, or 0x13. The 25 loads leave 5 for the closing count.
    EXPECT_NE(lines[19].find("0x60013"), std::string::npos) << lines[19];
    EXPECT_EQ(lines[20], "and 5 more");
}

TEST(MachineBracket, CardsAreExempt) {
    EmulatedPc pc("kvtr");
    // The cache is on and interrupts are enabled, as at power-on; the same load from the Quarl's
    // window would be a violation.
    pc.machine.load8(0xD0000);
    pc.machine.out8(0x122, 0x07);
    pc.machine.store(0xD5555, 1, 0xAA);
    EXPECT_EQ(pc.flash_writes().size(), 1u);
    EXPECT_TRUE(pc.machine.violations().empty());
}

}  // namespace
