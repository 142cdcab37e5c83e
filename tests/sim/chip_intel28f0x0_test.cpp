/*
 * Drives the simulated bulk-erase chips through whole program and erase flows, with pulse lengths
 * set by advancing the rig's clock. The helpers build on each other: program repeats pulse_program
 * until the byte verifies, erase alternates erase_pulse with erase_verify, and zero_fill prepares
 * the array for an erase. A pulse stays open until a later command ends it, so tests that count
 * erased bytes in the image write 0xA0 first. Verify modes answer with a latched byte, so a 0x00
 * command has to come before the array can be read again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chip_rig.h"
#include "sim/chips/intel28f0x0.h"

namespace {

using chiptest::ChipRig;
using chiptest::kMs;
using chiptest::kUs;
using chiptest::pattern;

constexpr uint64_t kErasePulse = 10 * kMs;
constexpr uint64_t kProgramPulse = 10 * kUs;

// One program pulse, timed by the writer and ended by the verify command;
// what program-verify reads.
uint8_t pulse_program(ChipRig& rig, uint32_t address, uint8_t value,
                      uint64_t pulse = kProgramPulse) {
    rig.write(address, 0x40);
    rig.write(address, value);
    rig.wait(pulse);
    rig.write(address, 0xC0);
    rig.wait(6 * kUs);
    return rig.read(address);
}

// Pulses until program-verify reads the value, at most 25.
uint8_t program(ChipRig& rig, uint32_t address, uint8_t value, uint64_t pulse = kProgramPulse) {
    uint8_t read = pulse_program(rig, address, value, pulse);
    // The pulse above counts as the first, so the loop adds at most 24 more. A value that needs a
    // 0 bit turned back to 1 cannot be reached and uses up all 25.
    for (int pulses = 1; read != value && pulses < 25; ++pulses) {
        read = pulse_program(rig, address, value, pulse);
    }
    return read;
}

const sim::Intel28F0x0& model(ChipRig& rig) {
    // Casting to a reference throws std::bad_cast if the rig holds a chip of the other family, so
    // a wrong chip name shows at once.
    return dynamic_cast<const sim::Intel28F0x0&>(*rig.chip);
}

// Set-up and confirm are the same byte written twice. On return the pulse is still open, and the
// caller's next command ends it.
void erase_pulse(ChipRig& rig, uint64_t pulse = kErasePulse) {
    rig.write(0, 0x20);
    rig.write(0, 0x20);
    rig.wait(pulse);
}

// An erase-verify pass; the first byte that is not yet 0xFF, or the size.
uint32_t erase_verify(ChipRig& rig) {
    for (uint32_t offset = 0; offset < rig.info.size; ++offset) {
        // This write latches the address to verify; the first one of a pass also ends the erase
        // pulse before it.
        rig.write(offset, 0xA0);
        rig.wait(6 * kUs);
        if (rig.read(offset) != 0xFF) {
            return offset;
        }
    }
    return rig.info.size;
}

// Pulses until a verify pass finds every byte erased; the number given.
int erase(ChipRig& rig, int limit = 3000) {
    int pulses = 0;
    // A full verify pass follows each pulse, and the first pulse is given without looking. A
    // return equal to the limit does not by itself tell success from giving up.
    do {
        erase_pulse(rig);
        ++pulses;
    } while (erase_verify(rig) != rig.info.size && pulses < limit);
    return pulses;
}

void zero_fill(ChipRig& rig) {
    for (uint32_t offset = 0; offset < rig.info.size; ++offset) {
        // The chip must be in read mode on entry, or this read returns a latched byte instead of
        // the array.
        if (rig.read(offset) != 0x00) {
            program(rig, offset, 0x00);
        }
        // Leaves program-verify, so that the read of the next offset comes from the array.
        rig.write(offset, 0x00);
    }
}

TEST(Intel28F0x0, ReadIdentifierDecodesA0) {
    ChipRig rig("i28f020");
    rig.write(0x12345, 0x90);
    // A0 alone picks the answer: 0x3FFFE is even and gives the maker, 0x00003 is odd and gives the
    // device.
    EXPECT_EQ(rig.read(0x3FFFE), 0x89);
    EXPECT_EQ(rig.read(0x00003), 0xBD);
    rig.write(0, 0x00);
    EXPECT_EQ(rig.read(3), pattern(4)[3]);
}

TEST(Intel28F0x0, ProgramPulseOfTenMicrosecondsClearsBits) {
    struct Case {
        uint64_t pulse;
        uint8_t expected;
    };
    // Programming clears bits but cannot set them: 0x0F with 0xF5 gives 0x05, so 0xF5 is never
    // read back and program spends its 25 pulses. Even 25 pulses of 9 us leave 0x0F, so short
    // pulses do not add up.
    for (const Case& c :
         {Case{1 * kUs, 0x0F}, Case{9 * kUs, 0x0F}, Case{10 * kUs, 0x05}, Case{1000 * kUs, 0x05}}) {
        ChipRig rig("am28f010");
        rig.set(0x100, 0x0F);
        EXPECT_EQ(program(rig, 0x100, 0xF5, c.pulse), c.expected) << c.pulse;
        EXPECT_EQ(rig.byte(0x100), c.expected) << c.pulse;
    }
}

TEST(Intel28F0x0, ProgramVerifyReadsTheProgrammedByteUntilTheReadCommand) {
    ChipRig rig("am28f020");
    program(rig, 0x2000, 0x00);
    EXPECT_EQ(rig.read(0x1), 0x00) << "verify reads the latched byte";
    rig.write(0x2000, 0x00);
    EXPECT_EQ(rig.read(0x1), pattern(2)[1]);
    EXPECT_EQ(rig.read(0x2000), 0x00);
}

TEST(Intel28F0x0, TheFlowZeroFillEraseProgramWorks) {
    ChipRig rig("am28f010");
    zero_fill(rig);
    const int pulses = erase(rig);
    EXPECT_EQ(pulses, model(rig).erase_pulses_needed());
    EXPECT_GE(pulses, 90) << "1 s typical over 10 ms pulses, within 10%";
    EXPECT_LE(pulses, 110);
    const std::vector<uint8_t> image = pattern(rig.info.size);
    for (uint32_t offset = 0; offset < rig.info.size; ++offset) {
        // After the erase the chip is still in erase-verify, so the first read returns the latched
        // last byte, 0xFF. The wanted first byte is 0x00, so it gets programmed as it should; from
        // then on the 0x00 below restores array reads.
        if (rig.read(offset) != image[offset]) {
            program(rig, offset, image[offset]);
        }
        rig.write(offset, 0x00);
    }
    EXPECT_TRUE(std::ranges::equal(rig.image.bytes(), image));
}

TEST(Intel28F0x0, EachByteNeedsItsOwnNumberOfErasePulses) {
    ChipRig rig("i28f020");
    // Writing the image directly skips the bus, which gives the same all-zero start as zero_fill
    // without its pulses.
    std::fill_n(rig.image.data(), rig.info.size, 0x00);
    const int needed = model(rig).erase_pulses_needed();
    std::vector<int> still_zero;
    for (int pulse = 1; pulse <= needed; ++pulse) {
        erase_pulse(rig);
        rig.write(0, 0xA0);
        still_zero.push_back(static_cast<int>(std::ranges::count(rig.image.bytes(), 0x00)));
    }
    // Index i holds the count after i + 1 pulses. If 100 were needed, needed / 2 - 2 is 48, the
    // state after 49 pulses, and needed - 2 is 98, the state after 99.
    EXPECT_EQ(still_zero[needed / 2 - 2], static_cast<int>(rig.info.size))
        << "no byte erases in less than half the chip's time";
    EXPECT_GT(still_zero[needed * 3 / 4], 0);
    EXPECT_LT(still_zero[needed * 3 / 4], still_zero[needed / 2]);
    EXPECT_GT(still_zero[needed - 2], 0) << "the slowest byte needs them all";
    EXPECT_EQ(still_zero.back(), 0);
}

TEST(Intel28F0x0, MostBytesProgramWithOnePulseAFewNeedUpToTheLimit) {
    ChipRig rig("i28f020");
    // Slots 0 to 25 cover the allowed pulse counts; at() throws if the model asks for more than
    // 25.
    std::vector<int> bytes_needing(26);
    for (uint32_t offset = 0; offset < rig.info.size; ++offset) {
        ++bytes_needing.at(model(rig).program_pulses_needed(offset, 0x00));
    }
    // For 262144 bytes the bound is 256901, so fewer than 5243 bytes may need more than one pulse.
    EXPECT_GT(bytes_needing[1], static_cast<int>(rig.info.size) * 98 / 100);
    EXPECT_GT(bytes_needing[2], 0);
    EXPECT_GT(bytes_needing[25], 0);
    EXPECT_EQ(bytes_needing[0], 0);
    // And the chip keeps to it.
    uint32_t slow = 0;
    // Picks the first byte that needs more than 10 pulses; the count for 25 above shows that such
    // bytes exist.
    while (model(rig).program_pulses_needed(slow, 0x00) <= 10) {
        ++slow;
    }
    const int pulses = model(rig).program_pulses_needed(slow, 0x00);
    for (int i = 1; i < pulses; ++i) {
        EXPECT_NE(pulse_program(rig, slow, 0x00), 0x00) << "pulse " << i;
    }
    EXPECT_EQ(pulse_program(rig, slow, 0x00), 0x00);
}

TEST(Intel28F0x0, ReadDuringAPulseShowsTheCommandLatchNotTheArray) {
    ChipRig rig("am28f010");
    rig.set(0x40, 0xFF);
    rig.write(0x40, 0x40);
    rig.write(0x40, 0x5A);
    rig.wait(kProgramPulse);
    EXPECT_EQ(rig.read(0x40), 0x5A);
    EXPECT_EQ(rig.read(0x41), 0x5A);
    rig.write(0x40, 0x00);  // any command ends the pulse
    EXPECT_EQ(rig.read(0x41), pattern(0x42)[0x41]);

    rig.write(0, 0x20);
    rig.write(0, 0x20);
    rig.wait(kErasePulse);
    EXPECT_EQ(rig.read(0x1234), 0x20);
}

TEST(Intel28F0x0, EraseRunningPastTheLimitOverErases) {
    ChipRig rig("am28f010");
    zero_fill(rig);
    rig.write(0, 0x20);
    rig.write(0, 0x20);
    // A single unbroken pulse of 30.01 s does the harm here, so over-erasing does not depend on
    // the number of erase commands.
    rig.wait(3001 * kErasePulse);  // no erase-verify to end it
    rig.write(0, 0xA0);
    EXPECT_EQ(rig.read(0), 0xFF);
    EXPECT_EQ(program(rig, 0, 0x12), 0xFF) << "over-erased cells take no value";
}

TEST(Intel28F0x0, ShortErasePulsesDoNotCount) {
    ChipRig rig("am28f010");
    std::fill_n(rig.image.data(), rig.info.size, 0x00);
    // Fifty pulses of 9 ms add up to 450 ms, worth 45 full pulses if time accumulated. The erase
    // below would then need fewer than the model's count.
    for (int i = 0; i < 50; ++i) {
        erase_pulse(rig, 9 * kMs);
        EXPECT_EQ(erase_verify(rig), 0u);
    }
    EXPECT_EQ(erase(rig), model(rig).erase_pulses_needed())
        << "every byte still needs its full count";
}

TEST(Intel28F0x0, EraseVerifyReadsTheLatchedByte) {
    ChipRig rig("am28f010");
    std::fill_n(rig.image.data(), rig.info.size, 0x00);
    // Six pulses are far below half the chip's erase time, so no byte has erased yet and the 0x5A
    // set below cannot be mistaken for an erase result.
    for (int i = 0; i < 6; ++i) {
        erase_pulse(rig);
    }
    rig.write(0x1234, 0xA0);
    rig.set(0x1234, 0x5A);  // what the latched byte holds is what reads back
    EXPECT_EQ(rig.read(0x0), 0x5A);
    EXPECT_EQ(rig.read(0x1FFFF), 0x5A);
}

TEST(Intel28F0x0, EraseWithoutZeroFillOverErasesForGood) {
    ChipRig rig("am28f010");
    const std::vector<uint8_t> before = pattern(rig.info.size);
    // The pattern starts 0x00, 0x07, 0x0E. Byte 0 enters the erase already zero and survives,
    // while bytes 1 and 2 still hold 1 bits and become over-erased.
    ASSERT_EQ(before[0], 0x00);
    ASSERT_NE(before[1], 0x00);
    erase(rig);
    EXPECT_EQ(program(rig, 0, 0x12), 0x12) << "a byte that was 0x00 programs";
    // Since the value never verifies, each call spends its full 25 pulses, 625 in total on this
    // byte.
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(program(rig, 1, 0x12), 0xFF) << "pulse " << i;
    }
    // Back to array reads, which both the check below and zero_fill rely on.
    rig.write(1, 0x00);
    EXPECT_EQ(rig.read(1), 0xFF);

    // Not even a proper zero fill and erase bring it back.
    zero_fill(rig);
    erase(rig);
    EXPECT_EQ(program(rig, 1, 0x12), 0xFF);
    EXPECT_EQ(program(rig, 2, 0x12), 0xFF);
}

TEST(Intel28F0x0, TwoResetsAbortASetUp) {
    ChipRig rig("i28f020");
    rig.write(0x10, 0x40);
    // This 0xFF arrives where the program data is expected. Even taken as data it would clear no
    // bit, and the second 0xFF then ends the sequence.
    rig.write(0x10, 0xFF);
    rig.wait(1 * kMs);
    rig.write(0x10, 0xFF);
    EXPECT_EQ(rig.read(0x10), pattern(0x11)[0x10]);
    EXPECT_EQ(rig.read(0x11), pattern(0x12)[0x11]);

    std::fill_n(rig.image.data(), rig.info.size, 0x00);
    rig.write(0, 0x20);
    rig.write(0, 0xFF);
    rig.wait(20 * kMs);
    rig.write(0, 0xFF);
    for (int i = 0; i < model(rig).erase_pulses_needed(); ++i) {
        erase_pulse(rig);
    }
    rig.write(0, 0xA0);
    EXPECT_EQ(std::ranges::count(rig.image.bytes(), 0x00), 0) << "the aborted set-up gave no pulse";
}

TEST(Intel28F0x0, UndefinedCommandsReadTheArray) {
    for (const uint8_t command : {0xAA, 0x55, 0xF0, 0x10, 0x30, 0x80}) {
        ChipRig rig("am28f020");
        // Starting in identifier mode makes the result visible: a command that was ignored would
        // leave 0x01 and 0x2A on the bus instead of the array's 0x00 and 0x07.
        rig.write(0, 0x90);
        rig.write(0x5555, command);
        EXPECT_EQ(rig.read(0), pattern(1)[0]) << int(command);
        EXPECT_EQ(rig.read(1), pattern(2)[1]) << int(command);
    }
}

TEST(Intel28F0x0, EraseFailByteNeverVerifies) {
    ChipRig rig("am28f010", chiptest::faults({"erase-fail=10"}));
    zero_fill(rig);
    // The failing byte keeps the loop from ending by itself. A limit of 300 is well above the 110
    // or so pulses a healthy chip takes and well below the 3001 pulse lengths that over-erase one.
    EXPECT_EQ(erase(rig, 300), 300);
    // The pass stops at the first failure, so 0x10 proves offsets 0 to 0xF erased; 0x11 needs its
    // own check.
    EXPECT_EQ(erase_verify(rig), 0x10u);
    rig.write(0x11, 0xA0);
    EXPECT_EQ(rig.read(0x11), 0xFF) << "its neighbours erase";
}

TEST(Intel28F0x0, ProgramFailByteNeverTakesAValue) {
    // The last byte of the chip, which holds 0xD7 in the pattern, so programming 0x00 has bits to
    // clear and a result equal to the old value means the fault worked.
    ChipRig rig("i28f020", chiptest::faults({"program-fail=3FFFF"}));
    const uint8_t old = rig.byte(0x3FFFF);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(program(rig, 0x3FFFF, 0x00), old);
    }
    EXPECT_EQ(program(rig, 0x3FFFE, 0x00), 0x00);
}

}  // namespace
