// A chip whose power fails: what its interrupted operation leaves in the
// array, the same for the same cut, and read mode at the next power-on.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "chip_rig.h"

namespace {

using chiptest::ChipRig;
using chiptest::kMs;
using chiptest::kUs;

// Returns a copy, so a snapshot taken before an operation keeps the old bytes while the chip
// changes the image. The range must lie inside the image.
std::vector<uint8_t> contents(const ChipRig& rig, uint32_t start, uint32_t size) {
    return {rig.image.data() + start, rig.image.data() + start + size};
}

TEST(PowerOff, A29F0x0ByteProgramKeepsSomeOfItsNewZeroBits) {
    int mixed = 0;
    for (uint32_t address = 0x100; address < 0x140; ++address) {
        ChipRig rig("am29f040");
        // Starting from 0xFF gives the program eight bits to clear, so a cut part way shows as a
        // value between 0xFF and 0x00.
        rig.set(address, 0xFF);
        rig.amd_program(address, 0x00);
        rig.wait(2 * kUs);
        // Waiting moves the clock and nothing else; the time passed here tells the chip how far
        // the operation had got.
        const sim::PowerLoss loss = rig.chip->power_off(rig.clock.now_ns());
        EXPECT_EQ(loss.doing, "programming a byte");
        EXPECT_EQ(loss.address, address);
        EXPECT_TRUE(loss.interrupted);
        const uint8_t left = rig.byte(address);
        EXPECT_NE(left, 0xFF);
        EXPECT_NE(left, 0x00);
        mixed += std::popcount(left);
        // Read mode at the next power-on.
        EXPECT_EQ(rig.read(address), left);
    }
    // The sum of the 1 bits left in 64 bytes. More than 64 means over one surviving bit per byte
    // on average.
    EXPECT_GT(mixed, 64) << "some bits of each byte, not one pattern";
}

TEST(PowerOff, A29F0x0SectorEraseLeavesEachBitOldOrErasedAndTheOthersAlone) {
    ChipRig rig("am29f010");
    const std::vector<uint8_t> before = contents(rig, 0, rig.info.size);
    rig.amd_erase(0x4000, 0x30);
    rig.wait(300 * kMs);
    const sim::PowerLoss loss = rig.chip->power_off(rig.clock.now_ns());
    EXPECT_EQ(loss.doing, "erasing sector 1 (4000 - 7FFF)");
    EXPECT_EQ(loss.address, 0x4000u);
    int old = 0;
    int erased = 0;
    for (uint32_t offset = 0x4000; offset < 0x8000; ++offset) {
        const uint8_t left = rig.byte(offset);
        // Erasing turns 0 bits into 1 bits, so a bit that was 1 before must still be 1 wherever
        // the cut falls.
        EXPECT_EQ(left & before[offset], before[offset]) << "only ones added, at " << offset;
        old += left == before[offset];
        erased += left == 0xFF;
    }
    // A sector holds 0x4000 bytes. Both counts staying below that rules out a sector left wholly
    // untouched and one wholly erased; a byte that was 0xFF beforehand counts in both.
    EXPECT_LT(old, 0x4000);
    EXPECT_LT(erased, 0x4000);
    EXPECT_EQ(contents(rig, 0, 0x4000),
              std::vector<uint8_t>(before.begin(), before.begin() + 0x4000));
    EXPECT_EQ(contents(rig, 0x8000, rig.info.size - 0x8000),
              std::vector<uint8_t>(before.begin() + 0x8000, before.end()));
}

TEST(PowerOff, A29F0x0ChipEraseHasErasedTheSectorsBeforeTheCutAndNotThoseAfter) {
    ChipRig rig("am29f010");
    const std::vector<uint8_t> before = contents(rig, 0, rig.info.size);
    rig.amd_erase(0x5555, 0x10);
    // At 2.5 s sectors 0 and 1 are finished and sector 2 is half way. Its bytes, 8000 to BFFF, are
    // left out of the checks below because they may be in either state.
    rig.wait(2500 * kMs);  // a second a sector
    EXPECT_EQ(rig.chip->power_off(rig.clock.now_ns()).doing,
              "erasing the whole chip, at sector 2 (8000 - BFFF)");
    EXPECT_EQ(contents(rig, 0, 0x8000), std::vector<uint8_t>(0x8000, 0xFF));
    EXPECT_EQ(contents(rig, 0xC000, rig.info.size - 0xC000),
              std::vector<uint8_t>(before.begin() + 0xC000, before.end()));
}

TEST(PowerOff, TheSameCutLeavesTheSameBytes) {
    std::vector<uint8_t> left[2];
    // Two separate rigs run the same erase to the same moment, so equal bytes show that the
    // partial result does not vary from run to run.
    for (std::vector<uint8_t>& bytes : left) {
        ChipRig rig("am29f010");
        rig.amd_erase(0, 0x30);
        rig.wait(700 * kMs);
        rig.chip->power_off(rig.clock.now_ns());
        bytes = contents(rig, 0, 0x4000);
    }
    EXPECT_EQ(left[0], left[1]);
}

TEST(PowerOff, AnIdleChipIsLeftAsItWasAndSaysWhereItLastWorked) {
    ChipRig rig("am29f040");
    rig.amd_program(0x1234, 0x00);
    // Long enough for the byte program to finish, so the snapshot below already includes its 0x00
    // and the cut must add nothing.
    rig.wait(1 * kMs);
    const std::vector<uint8_t> before = contents(rig, 0, rig.info.size);
    const sim::PowerLoss loss = rig.chip->power_off(rig.clock.now_ns());
    EXPECT_EQ(loss.doing, "idle");
    EXPECT_EQ(loss.address, 0x1234u);
    EXPECT_FALSE(loss.interrupted);
    EXPECT_EQ(contents(rig, 0, rig.info.size), before);
}

TEST(PowerOff, A28F0x0ProgramPulseCutShortLeavesSomeNewZeroBits) {
    ChipRig rig("i28f020");
    rig.set(0x2000, 0xFF);
    rig.write(0x2000, 0x40);
    rig.write(0x2000, 0x00);
    // Four of the 10 us a full pulse takes, with no command to end it: the power cut finds the
    // pulse open.
    rig.wait(4 * kUs);
    const sim::PowerLoss loss = rig.chip->power_off(rig.clock.now_ns());
    EXPECT_EQ(loss.doing, "in a program pulse, 4 us into it");
    EXPECT_EQ(loss.address, 0x2000u);
    const uint8_t left = rig.byte(0x2000);
    EXPECT_TRUE(left != 0xFF && left != 0x00) << int(left);
    EXPECT_EQ(rig.read(0x2000), left) << "read mode at the next power-on";
}

TEST(PowerOff, A28F0x0ErasePulseCutShortPartlyErasesTheCellsItWouldHaveErased) {
    ChipRig rig("am28f010");
    for (uint32_t offset = 0; offset < rig.info.size; ++offset) {
        rig.set(offset, 0x00);
    }
    // Pulses until the first bytes erase, then one cut short.
    uint32_t erased = 0;
    // The cells have different erase times, so stopping at the first pulse that erases something
    // puts the quickest bytes at the threshold and leaves the slower ones short of it.
    while (erased == 0) {
        rig.write(0, 0x20);
        rig.write(0, 0x20);
        rig.wait(10 * kMs);
        // Ends the pulse, so that its effect is in the image before the bytes are counted.
        rig.write(0, 0xA0);
        for (uint32_t offset = 0; offset < rig.info.size; ++offset) {
            erased += rig.byte(offset) == 0xFF;
        }
    }
    rig.write(0, 0x20);
    rig.write(0, 0x20);
    rig.wait(3 * kMs);
    const sim::PowerLoss loss = rig.chip->power_off(rig.clock.now_ns());
    EXPECT_EQ(loss.doing, "in an erase pulse (the whole chip), 3000 us into it");
    uint32_t partly = 0;
    uint32_t now_erased = 0;
    for (uint32_t offset = 0; offset < rig.info.size; ++offset) {
        // The array was set to 0x00 at the start, so a value other than 0x00 and 0xFF can come
        // only from erasing part of a byte.
        partly += rig.byte(offset) != 0x00 && rig.byte(offset) != 0xFF;
        now_erased += rig.byte(offset) == 0xFF;
    }
    EXPECT_GT(partly, 0u);
    EXPECT_GE(now_erased, erased);
    // Some bytes must still read 0x00: the short pulse may touch those close to erasing, not the
    // whole chip.
    EXPECT_LT(now_erased + partly, rig.info.size);
}

}  // namespace
