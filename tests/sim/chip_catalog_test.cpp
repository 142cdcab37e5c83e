/*
 * Checks how the simulated chips identify themselves, what faults they accept and how the catalog
 * finds them. The identity tests walk one table of expected bytes and build a fresh rig for each
 * entry, so no chip mode or image change carries over from one entry to the next. The refusal
 * tests bypass the rig and call make_chip directly, because there the exception from construction
 * is the result under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "chip_rig.h"

namespace {

using chiptest::ChipRig;
using chiptest::pattern;

struct Identity {
    const char* chip;
    uint8_t maker;
    uint8_t device;
};

constexpr Identity kIdentities[] = {
    {"am29f010", 0x01, 0x20}, {"am29f040", 0x01, 0xA4}, {"i28f020", 0x89, 0xBD},
    {"am28f010", 0x01, 0xA7}, {"am28f020", 0x01, 0x2A},
};

// The identification every chip is met with: the unlock cycles and 0x90
// (a bulk-erase chip acts on the 0x90 alone), two reads, then back to read
// mode by the maker's own reset.
std::pair<uint8_t, uint8_t> identify(ChipRig& rig) {
    rig.amd_command(0x90);
    const uint8_t maker = rig.read(0);
    const uint8_t device = rig.read(1);
    // Of the chips in the table, maker 0x89 belongs to the i28f020 alone. The Am28F0x0 chips
    // answer 0x01 and so get the three-write AMD reset, which brings them back to the array as
    // well.
    if (maker == 0x89) {
        rig.write(0, 0x00);
    } else {
        rig.amd_command(0xF0);
    }
    return {maker, device};
}

TEST(ChipCatalog, EveryChipIdentifiesItselfAndReturnsToTheArray) {
    for (const Identity& expected : kIdentities) {
        ChipRig rig(expected.chip);
        EXPECT_EQ(identify(rig), std::pair(expected.maker, expected.device)) << expected.chip;
        // The first pattern bytes are 0x00 and 0x07, which match no maker or device code in the
        // table, so a chip stuck in identifier mode fails here.
        EXPECT_EQ(rig.read(0), pattern(2)[0]) << expected.chip;
        EXPECT_EQ(rig.read(1), pattern(2)[1]) << expected.chip;
    }
}

TEST(ChipCatalog, IdFaultAnswersTheChosenBytesOnEitherFamily) {
    for (const Identity& expected : kIdentities) {
        // The four digits split into maker 0x12 and device 0x34. That maker says nothing about the
        // family, so both resets are sent below instead of calling identify.
        ChipRig rig(expected.chip, chiptest::faults({"id=1234"}));
        rig.amd_command(0x90);
        EXPECT_EQ(rig.read(0), 0x12) << expected.chip;
        EXPECT_EQ(rig.read(1), 0x34) << expected.chip;
        rig.write(0, 0x00);  // read array on the 28F0x0; dropped by the 29F0x0
        rig.amd_command(0xF0);
        EXPECT_EQ(rig.read(0), pattern(1)[0]) << expected.chip;
        EXPECT_EQ(&rig.chip->info(), sim::find_chip(expected.chip));
    }
}

TEST(ChipCatalog, AbsentChipFloatsAndTakesNoWrite) {
    for (const Identity& expected : kIdentities) {
        ChipRig rig(expected.chip, chiptest::faults({"absent"}));
        EXPECT_EQ(identify(rig), (std::pair<uint8_t, uint8_t>(0xFF, 0xFF))) << expected.chip;
        // What follows tries a sector erase, a bulk-erase pulse of 20 ms and a program pulse of 20
        // us. The waits are twice the pulse lengths a present 28F0x0 needs, so a write that got
        // through would have had time to change the image.
        rig.amd_erase(0, 0x30);
        rig.write(0, 0x20);
        rig.write(0, 0x20);
        rig.wait(20 * chiptest::kMs);
        rig.write(0, 0x40);
        rig.write(0, 0x00);
        rig.wait(20 * chiptest::kUs);
        rig.write(0, 0xC0);
        EXPECT_EQ(rig.read(0), 0xFF) << expected.chip;
        EXPECT_EQ(rig.read(rig.info.size - 1), 0xFF) << expected.chip;
        EXPECT_TRUE(std::ranges::equal(rig.image.bytes(), pattern(rig.info.size))) << expected.chip;
    }
}

TEST(ChipCatalog, RefusesFaultsTheChipCannotHave) {
    struct Case {
        const char* chip;
        sim::ChipFaults faults;
        const char* reason;
    };
    // The limits are tested at the edge: 7FFFF is the last offset of the 80000h-byte chip and
    // passes, so the message has to name 80000, the first one outside.
    const Case cases[] = {
        {"i28f020", chiptest::faults({"protect=1C000"}), "the 28F020 has no sector protection"},
        {"am28f010", chiptest::faults({"protect=0"}), "the Am28F010 has no sector protection"},
        {"am29f010", chiptest::faults({"protect=20000"}),
         "protect=20000 lies beyond the Am29F010, which holds 20000 bytes"},
        {"am29f040", chiptest::faults({"erase-fail=7FFFF", "erase-fail=80000"}),
         "erase-fail=80000 lies beyond the Am29F040, which holds 80000 bytes"},
        {"am28f020", chiptest::faults({"program-fail=FFFFFFFF"}),
         "program-fail=FFFFFFFF lies beyond the Am28F020, which holds 40000 bytes"},
    };
    for (const Case& c : cases) {
        sim::Clock clock;
        const sim::ChipInfo& info = chiptest::chip_named(c.chip);
        sim::FlashImage image = sim::FlashImage::in_memory(pattern(info.size));
        try {
            sim::make_chip(info, image, clock, c.faults);
            // Reached when make_chip returns instead of throwing; without it a fault that was
            // accepted would pass unnoticed.
            ADD_FAILURE() << c.chip << " took " << c.reason;
        } catch (const std::invalid_argument& refused) {
            EXPECT_STREQ(refused.what(), c.reason);
        }
    }
}

TEST(ChipCatalog, RefusesAnImageOfAnotherSize) {
    sim::Clock clock;
    sim::FlashImage image = sim::FlashImage::in_memory(pattern(0x20000));
    EXPECT_THROW(sim::make_chip(*sim::find_chip("am29f040"), image, clock, {}),
                 std::invalid_argument);
}

TEST(ChipCatalog, FindsChipsByTheirOptionName) {
    // Comparing addresses shows that the lookup hands out the catalog's own entry, not a copy.
    // Matching is case-sensitive.
    EXPECT_EQ(sim::find_chip("am29f040"), &sim::chip_catalog()[1]);
    EXPECT_EQ(sim::find_chip("Am29F040"), nullptr);
    EXPECT_EQ(sim::find_chip(""), nullptr);
}

}  // namespace
