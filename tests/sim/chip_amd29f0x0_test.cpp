/*
 * Drives simulated AMD flash chips directly through ChipRig, with no board in between, and checks
 * how they decode commands, what they show while busy and how faulty bytes behave. A test sends
 * command cycles, moves time on with rig.wait, and reads either status or data. status() is for an
 * operation still running and settled() for one that has just ended, since the first read after
 * the end is not yet reliable data. Expected contents come from pattern(), the image the chip
 * starts with.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chip_rig.h"

namespace {

using chiptest::ChipRig;
using chiptest::kSecond;
using chiptest::kUs;
using chiptest::pattern;

// While programming, the complement of bit 7 of the data at the address being programmed; 0 in a
// sector being erased.
constexpr uint8_t kDq7 = 0x80;
// Toggles on every read while the chip is busy.
constexpr uint8_t kDq6 = 0x40;
// Set once an operation has run past its time limit without success.
constexpr uint8_t kDq5 = 0x20;
// Set once the erase proper has begun, and clear during the time-out in which more sectors may be
// added.
constexpr uint8_t kDq3 = 0x08;

// Two status reads in a row: DQ6 must have toggled between them, and the
// other status bits must agree.  Returns the first with DQ6 cleared.
uint8_t status(ChipRig& rig, uint32_t address) {
    const uint8_t first = rig.read(address);
    const uint8_t second = rig.read(address);
    // When the operation is over, both reads return the same byte and this check fails. A call
    // therefore also proves that the chip is still busy.
    EXPECT_EQ(first ^ second, kDq6) << std::hex << int(first) << " then " << int(second);
    return first & ~kDq6;
}

// The byte once an operation is over: the first read after it shows only
// DQ7 as data, the next the whole byte.
uint8_t settled(ChipRig& rig, uint32_t address) {
    rig.read(address);
    return rig.read(address);
}

bool in_autoselect(ChipRig& rig) {
    // Offset 0 gives the maker code and offset 1 the device code of the chip the rig was built
    // with.
    return rig.read(0) == 0x01 && rig.read(1) == rig.info.device;
}

// ---- Command decoding ----

TEST(Amd29F0x0, UnlockCyclesAreDecodedOnA14ToA0Only) {
    ChipRig rig("am29f040");
    rig.write(0x7D555, 0xAA);  // A18-A15 set
    // Sets A18 and A15 above the second unlock address; the next cycle does the same with A17 and
    // A16. Each cycle carries different high bits, so none of them may count.
    rig.write(0x2AAA | 0x48000, 0x55);
    rig.write(0x5555 | 0x30000, 0x90);
    EXPECT_TRUE(in_autoselect(rig));
}

TEST(Amd29F0x0, ACycleThatDoesNotFitDropsTheSequence) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint8_t>> cycles;
    };
    // Each row spoils one cycle of the sequence for 0x90. In "first unlock twice" the repeated
    // 0xAA must not count as a fresh start, so the cycles after it lead nowhere.
    const Case cases[] = {
        {"first unlock without A14", {{0x1555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}}},
        {"second unlock address", {{0x5555, 0xAA}, {0x2AAB, 0x55}, {0x5555, 0x90}}},
        {"second unlock data", {{0x5555, 0xAA}, {0x2AAA, 0x54}, {0x5555, 0x90}}},
        {"first unlock twice", {{0x5555, 0xAA}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}}},
        {"command away from 5555", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5554, 0x90}}},
        {"reset inside", {{0x5555, 0xAA}, {0x1234, 0xF0}, {0x2AAA, 0x55}, {0x5555, 0x90}}},
    };
    for (const Case& c : cases) {
        ChipRig rig("am29f040");
        for (const auto& [address, value] : c.cycles) {
            rig.write(address, value);
        }
        // Array data here means that identifier mode was not entered. The byte expected at offset
        // n is the last one of pattern(n + 1).
        EXPECT_EQ(rig.read(0), pattern(1)[0]) << c.what;
        EXPECT_EQ(rig.read(1), pattern(2)[1]) << c.what;
        // The chip is back at the start of a sequence, not stuck half way.
        rig.amd_command(0x90);
        EXPECT_TRUE(in_autoselect(rig)) << c.what;
    }
}

TEST(Amd29F0x0, EraseSequenceThatDoesNotFitErasesNothing) {
    ChipRig rig("am29f010");
    rig.amd_command(0x80);
    rig.write(0x5555, 0xAA);
    rig.write(0x2AAA, 0x55);
    rig.write(0x5555, 0x20);  // neither 0x30 nor 0x10
    rig.amd_command(0x80);
    rig.write(0x5555, 0xAA);
    rig.write(0x2AAA, 0x55);
    rig.write(0x4000, 0x10);  // chip erase must come at 0x5555
    // Longer than a chip erase of this part's eight sectors would take, so an erase accepted by
    // mistake would be finished and visible in the image.
    rig.wait(20 * kSecond);
    EXPECT_TRUE(std::ranges::equal(rig.image.bytes(), pattern(rig.info.size)));
    // The image alone is not enough: the chip must also be showing array data and not status.
    EXPECT_EQ(rig.read(0x4000), pattern(0x4001)[0x4000]);
}

TEST(Amd29F0x0, AutoselectAnswersOnA7ToA0UntilReset) {
    ChipRig rig("am29f040");
    rig.amd_command(0x90);
    // Only the low address byte selects the answer: 00 gives the maker, 01 the device, 02 the
    // protection of the addressed sector, which is 0 here, and the other offsets tried read 0.
    EXPECT_EQ(rig.read(0x12300), 0x01);
    EXPECT_EQ(rig.read(0x45601), 0xA4);
    EXPECT_EQ(rig.read(0x78902), 0x00);
    EXPECT_EQ(rig.read(0x00003), 0x00);
    EXPECT_EQ(rig.read(0x000FF), 0x00);

    // Other sequences are ignored: no program happens.
    rig.amd_program(0x100, 0x00);
    rig.amd_command(0x80);
    EXPECT_EQ(rig.byte(0x100), pattern(0x101)[0x100]);
    EXPECT_TRUE(in_autoselect(rig));

    // Reset works as the last cycle of a full unlock sequence; the lone write further down shows
    // the short form.
    rig.amd_command(0xF0);
    EXPECT_EQ(rig.read(0x100), pattern(0x101)[0x100]);

    rig.amd_command(0x90);
    rig.write(0x3333, 0xF0);  // a lone reset, anywhere
    EXPECT_EQ(rig.read(0), pattern(1)[0]);
}

// ---- Program ----

TEST(Amd29F0x0, ProgramOnlyClearsBitsAndShowsStatusUntilDone) {
    ChipRig rig("am29f040");
    // 0x30 can be reached from 0xF3 by clearing bits alone, so this program succeeds.
    rig.set(0x1234, 0xF3);
    rig.amd_program(0x1234, 0x30);
    EXPECT_EQ(status(rig, 0x1234), 0x80) << "DQ7 is the complement of 0x30's bit 7";
    EXPECT_EQ(status(rig, 0x70000), 0x00) << "elsewhere DQ7 is not the complement";

    // Commands during the operation are ignored.
    rig.amd_program(0x2000, 0x00);
    // A reset is ignored too while a normal program runs; it neither aborts the operation nor
    // returns the chip to array data early.
    rig.write(0, 0xF0);
    rig.wait(20 * kUs);
    // Only bit 7 is compared, because the other bits of the first read after the end are not yet
    // data.
    EXPECT_EQ(rig.read(0x1234) & kDq7, 0x30 & kDq7) << "DQ7 turns first";
    EXPECT_EQ(rig.read(0x1234), 0x30);
    EXPECT_EQ(rig.read(0x1234), 0x30);
    EXPECT_EQ(rig.byte(0x2000), pattern(0x2001)[0x2000]);
}

TEST(Amd29F0x0, ProgramTakesItsTypicalTime) {
    struct Case {
        const char* chip;
        uint64_t busy_ns;
        uint64_t done_ns;
    };
    // The two times bracket the end of the operation: the slower chip must finish between 12 and
    // 16 microseconds, the faster between 6 and 8.
    for (const Case& c :
         {Case{"am29f010", 12 * kUs, 16 * kUs}, Case{"am29f040", 6 * kUs, 8 * kUs}}) {
        ChipRig rig(c.chip);
        rig.amd_program(0x10, 0x00);
        rig.wait(c.busy_ns);
        EXPECT_EQ(status(rig, 0x10), kDq7) << c.chip;
        rig.wait(c.done_ns - c.busy_ns);
        EXPECT_EQ(settled(rig, 0x10), 0x00) << c.chip;
    }
}

TEST(Amd29F0x0, ProgrammingAZeroBitToOneRunsIntoDq5UntilReset) {
    ChipRig rig("am29f010");
    rig.set(0x500, 0x0F);
    // The target 0xF5 needs bits 7 to 4 to rise from 0 to 1, which programming cannot do. The byte
    // never matches and the chip keeps trying until its time limit.
    rig.amd_program(0x500, 0xF5);
    rig.wait(100 * kUs);
    EXPECT_EQ(status(rig, 0x500), 0x00) << "DQ7 complement, DQ5 not yet";
    rig.wait(300 * kUs);
    EXPECT_EQ(status(rig, 0x500), kDq5);
    rig.amd_program(0x600, 0x00);  // ignored
    rig.wait(1 * kSecond);
    EXPECT_EQ(status(rig, 0x500), kDq5);
    rig.write(0x1FFFF, 0xF0);
    // The bits that could be cleared were cleared all the same: 0x0F & 0xF5 = 0x05.
    EXPECT_EQ(rig.read(0x500), 0x05);
    EXPECT_EQ(rig.byte(0x600), pattern(0x601)[0x600]);
}

TEST(Amd29F0x0, ProgramFailByteNeverTakesAValue) {
    // The number in a fault string is a hexadecimal chip offset.
    ChipRig rig("am29f040", chiptest::faults({"program-fail=777"}));
    const uint8_t old = rig.byte(0x777);
    rig.amd_program(0x777, 0x00);
    rig.wait(400 * kUs);
    // Bit 7 of the data is 0, so its complement shows as DQ7, and DQ5 reports that the time limit
    // has passed.
    EXPECT_EQ(status(rig, 0x777), kDq7 | kDq5);
    rig.amd_command(0xF0);
    EXPECT_EQ(rig.read(0x777), old);

    rig.amd_program(0x778, 0x00);  // its neighbour programs
    rig.wait(20 * kUs);
    EXPECT_EQ(settled(rig, 0x778), 0x00);
}

// ---- Erase ----

TEST(Amd29F0x0, SectorEraseClearsOnlyItsSector) {
    struct Case {
        const char* chip;
        uint32_t sector;
    };
    for (const Case& c : {Case{"am29f010", 0x4000}, Case{"am29f040", 0x10000}}) {
        ChipRig rig(c.chip);
        // The start of the third sector, which leaves sectors on both sides to show that the erase
        // did not spill over.
        const uint32_t first = 2 * c.sector;
        rig.amd_erase(first + c.sector / 2 + 3, 0x30);  // any address of the sector
        rig.wait(kSecond / 2);
        EXPECT_EQ(status(rig, first), kDq3) << c.chip << ": DQ7 0 and DQ3 1 while erasing";
        // Brings the total to a second and a half, past the one second that a sector takes.
        rig.wait(kSecond);
        settled(rig, first);
        const std::vector<uint8_t> before = pattern(rig.info.size);
        for (uint32_t i = 0; i < rig.info.size; ++i) {
            const bool inside = i >= first && i < first + c.sector;
            ASSERT_EQ(rig.read(i), inside ? 0xFF : before[i]) << c.chip << " offset " << i;
        }
    }
}

TEST(Amd29F0x0, ChipEraseTakesASecondPerSector) {
    ChipRig rig("am29f040");
    rig.amd_erase(0x5555, 0x10);
    // The chip has eight sectors, so it must still be busy after seven seconds and be done after
    // nine.
    rig.wait(7 * kSecond);
    EXPECT_EQ(status(rig, 0), kDq3);
    rig.wait(2 * kSecond);
    settled(rig, 0);
    for (uint32_t i = 0; i < rig.info.size; ++i) {
        ASSERT_EQ(rig.read(i), 0xFF) << i;
    }
}

TEST(Amd29F0x0, EraseFailByteKeepsItsValueAndRaisesDq5) {
    ChipRig rig("am29f010", chiptest::faults({"erase-fail=4321"}));
    const uint8_t old = rig.byte(0x4321);
    rig.amd_erase(0x4000, 0x30);
    rig.wait(2 * kSecond);
    EXPECT_EQ(status(rig, 0x4000), kDq3) << "still erasing past the typical time";
    rig.wait(7 * kSecond);
    // The limit for an erase lies between the two and nine seconds waited here. DQ3 stays set
    // together with DQ5.
    EXPECT_EQ(status(rig, 0x4000), kDq5 | kDq3);
    rig.wait(60 * kSecond);
    EXPECT_EQ(status(rig, 0x4000), kDq5 | kDq3) << "stays until reset";
    rig.write(0, 0xF0);
    EXPECT_EQ(rig.read(0x4321), old);
    // Only the faulty byte keeps its value. The rest of its sector is erased, and the next sector,
    // from 0x8000, is untouched.
    EXPECT_EQ(rig.read(0x4320), 0xFF);
    EXPECT_EQ(rig.read(0x7FFF), 0xFF);
    EXPECT_EQ(rig.read(0x8000), pattern(0x8001)[0x8000]);
}

TEST(Amd29F0x0, SectorEraseTimeOutTakesMoreSectorsOrAborts) {
    ChipRig rig("am29f010");
    rig.amd_erase(0x0000, 0x30);
    rig.wait(40 * kUs);
    rig.write(0x8123, 0x30);  // a further sector, no unlock cycles
    rig.wait(40 * kUs);
    // 80 microseconds have passed since the first sector but only 40 since the second, and DQ3 is
    // still clear. At 60 after the second, below, the erase has begun.
    EXPECT_EQ(status(rig, 0x8000), 0x00) << "the time-out starts again";
    rig.wait(20 * kUs);
    EXPECT_EQ(status(rig, 0x8000), kDq3);
    EXPECT_EQ(status(rig, 0x4000), kDq7 | kDq3) << "DQ7 tells nothing outside the sectors";
    // Two sectors at about a second each fit into this wait.
    rig.wait(3 * kSecond);
    settled(rig, 0);
    EXPECT_EQ(rig.read(0x0123), 0xFF);
    EXPECT_EQ(rig.read(0x8123), 0xFF);
    EXPECT_EQ(rig.read(0x4123), pattern(0x4124)[0x4123]);

    // Any other command in the time-out aborts the erase.
    rig.amd_erase(0x10000, 0x30);
    rig.wait(10 * kUs);
    // The first cycle of this program sequence ends the pending erase, and the sequence itself is
    // used up by that, so neither the erase nor the program takes place.
    rig.amd_program(0x10001, 0x00);
    rig.wait(2 * kSecond);
    EXPECT_EQ(rig.read(0x10123), pattern(0x10124)[0x10123]);
    EXPECT_EQ(rig.read(0x10001), pattern(0x10002)[0x10001]) << "the program was not taken";
}

// One byte in 4096 takes until the time limit: DQ5 rises in the read that
// still shows the complement, and only the next read shows the data.
TEST(Amd29F0x0, LateByteShowsDq5ThenItsData) {
    // Searches for such a byte by programming one offset after another to 0x00. After 20
    // microseconds a normal byte reads 0x00, while a late one still shows DQ7 set and ends the
    // loop.
    ChipRig rig("am29f040");
    uint32_t late = 0;
    for (;; ++late) {
        rig.amd_program(late, 0x00);
        rig.wait(20 * kUs);
        if (settled(rig, late) != 0x00) {
            break;
        }
    }
    ASSERT_LT(late, 0x10000u);
    // Takes the late byte past its time limit, so that the next read is the one that raises DQ5.
    rig.wait(300 * kUs);
    const uint8_t with_dq5 = rig.read(late);
    EXPECT_EQ(with_dq5 & (kDq7 | kDq5), kDq7 | kDq5);
    EXPECT_EQ(rig.read(late) & kDq7, 0x00);
    EXPECT_EQ(rig.read(late), 0x00);
}

// A stuck chip shows busy for ever, never with DQ5, and leaves the array as
// it was; a reset is all it hears.
TEST(Amd29F0x0, StuckOperationNeverEndsUntilReset) {
    struct Case {
        const char* fault;
        bool erase;
        uint8_t busy;  // the status it shows
    };
    // The same byte is tried as a stuck program and as a stuck erase of its sector, which starts
    // at 0x4000. Programming 0x00 shows DQ7 as the complement, and erasing shows DQ3.
    const Case cases[] = {
        {"stuck=4321", false, kDq7},
        {"erase-stuck=4321", true, kDq3},
    };
    for (const Case& c : cases) {
        ChipRig rig("am29f010", chiptest::faults({c.fault}));
        const std::vector<uint8_t> before = pattern(rig.info.size);
        if (c.erase) {
            rig.amd_erase(0x4000, 0x30);
        } else {
            rig.amd_program(0x4321, 0x00);
        }
        rig.wait(60 * kSecond);
        EXPECT_EQ(status(rig, 0x4321), c.busy) << c.fault;
        rig.amd_program(0x100, 0x00);  // ignored
        // Here the reset does end the operation, unlike during a normal program.
        rig.write(0, 0xF0);
        // Reads the whole chip to show that neither the stuck operation nor the ignored program
        // changed a byte.
        for (uint32_t i = 0; i < rig.info.size; ++i) {
            ASSERT_EQ(rig.read(i), before[i]) << c.fault << " offset " << i;
        }
    }
    // The "stuck" fault concerns programming only, so an erase that includes the byte completes
    // normally.
    ChipRig rig("am29f010", chiptest::faults({"stuck=4321"}));
    rig.amd_erase(0x4000, 0x30);  // its sector erases, its neighbour programs
    rig.wait(2 * kSecond);
    rig.amd_program(0x4322, 0x00);
    rig.wait(20 * kUs);
    EXPECT_EQ(settled(rig, 0x4321), 0xFF);
    EXPECT_EQ(rig.read(0x4322), 0x00);
}

// ---- Sector protection ----

TEST(Amd29F0x0, ProtectedSectorReportsItselfAndRefusesProgramAndErase) {
    ChipRig rig("am29f010", chiptest::faults({"protect=1C123"}));  // its sector 7
    rig.amd_command(0x90);
    // Offset 02 reports protection for the sector that the high address bits select: 0x1FF02 is
    // still in the sector starting at 0x1C000, while 0x18002 is in the one below.
    EXPECT_EQ(rig.read(0x1C002), 0x01);
    EXPECT_EQ(rig.read(0x1FF02), 0x01);
    EXPECT_EQ(rig.read(0x18002), 0x00);
    EXPECT_EQ(rig.read(0x00002), 0x00);
    rig.amd_command(0xF0);

    rig.amd_program(0x1C000, 0x00);
    EXPECT_EQ(status(rig, 0x1C000), kDq7) << "status, very briefly";
    // Well short of the 12 microseconds and more that a real program takes on this chip, so the
    // refusal ends early.
    rig.wait(5 * kUs);
    EXPECT_EQ(settled(rig, 0x1C000), pattern(0x1C001)[0x1C000]);

    rig.amd_erase(0x1C000, 0x30);
    EXPECT_EQ(status(rig, 0x1C000), 0x00) << "the time-out for more sectors";
    rig.wait(60 * kUs);
    EXPECT_EQ(status(rig, 0x1C000), kDq3);
    // The refused erase is over after a fraction of a millisecond, where a real one takes about a
    // second.
    rig.wait(200 * kUs);
    EXPECT_EQ(settled(rig, 0x1C000), pattern(0x1C001)[0x1C000]);

    // A chip erase erases the others and leaves the protected sector.
    rig.amd_erase(0x5555, 0x10);
    // Seven unprotected sectors at about a second each, with some margin.
    rig.wait(8 * kSecond);
    settled(rig, 0);
    const std::vector<uint8_t> before = pattern(rig.info.size);
    for (uint32_t i = 0; i < rig.info.size; ++i) {
        ASSERT_EQ(rig.read(i), i >= 0x1C000 ? before[i] : 0xFF) << i;
    }
}

}  // namespace
