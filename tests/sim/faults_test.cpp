/*
 * Tests how add_fault turns option texts into a Faults record, returning an empty string on
 * success and the reason on refusal. Calls on one record accumulate, so several options can be
 * combined, and a later call can be refused because of an earlier one. Parsing knows nothing of
 * the chip, so offsets are checked here for form and size of number, not against a chip's range.
 */
#include "sim/faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AddFault, SetsWhatEachFaultNames) {
    sim::Faults faults;
    // The ten texts go into one record, which shows that they do not disturb each other. Upper and
    // lower case digits and both 0x and 0X are accepted.
    for (const char* text :
         {"v86", "smi-locked", "jumper-off", "absent", "id=8920", "protect=1C000",
          "protect=0x70000", "erase-fail=7fff", "program-fail=0X12", "program-fail=FFFFFFFF"}) {
        EXPECT_EQ(sim::add_fault(text, faults), "") << text;
    }
    EXPECT_TRUE(faults.v86);
    EXPECT_TRUE(faults.smi_locked);
    EXPECT_TRUE(faults.jumper_off);
    EXPECT_TRUE(faults.chip.absent);
    EXPECT_EQ(faults.chip.id, 0x8920);
    // Repeating an offset fault appends to its list in the order given; it does not replace the
    // earlier offset.
    EXPECT_EQ(faults.chip.protect, (std::vector<uint32_t>{0x1C000, 0x70000}));
    EXPECT_EQ(faults.chip.erase_fail, (std::vector<uint32_t>{0x7FFF}));
    EXPECT_EQ(faults.chip.program_fail, (std::vector<uint32_t>{0x12, 0xFFFFFFFF}));
}

TEST(AddFault, RefusesWithAReason) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // The value forms fail at their edges: nothing after the equals sign, a bare 0x, a sign, a
    // stray letter, and nine hex digits where 32 bits hold eight.
    const Case cases[] = {
        {"v87", "unknown fault 'v87'"},
        {"", "unknown fault ''"},
        {"protect", "protect needs a hex offset: 'protect=1C000'"},
        {"protect=", "protect needs a hex offset: 'protect=1C000'"},
        {"protect=1C00G", "protect needs a hex offset: 'protect=1C000'"},
        {"protect=0x", "protect needs a hex offset: 'protect=1C000'"},
        {"erase-fail=123456789", "erase-fail needs a hex offset: 'erase-fail=1C000'"},
        {"program-fail=-1", "program-fail needs a hex offset: 'program-fail=1C000'"},
        {"id=892", "id needs four hex digits, maker then device: 'id=8920'"},
        {"id=89200", "id needs four hex digits, maker then device: 'id=8920'"},
        {"id=89Z0", "id needs four hex digits, maker then device: 'id=8920'"},
        {"v86=1", "v86 takes no value: 'v86'"},
    };
    for (const Case& c : cases) {
        // A new record for each text, so the checks below show that the refused text itself set
        // none of these fields.
        sim::Faults faults;
        EXPECT_EQ(sim::add_fault(c.text, faults), c.reason) << c.text;
        EXPECT_FALSE(faults.v86);
        EXPECT_TRUE(faults.chip.protect.empty());
        EXPECT_FALSE(faults.chip.id.has_value());
    }
}

TEST(AddFault, ThePowerFailsOnceAtAWriteOrATimeInDecimal) {
    sim::Faults write;
    EXPECT_EQ(sim::add_fault("power-off=1500", write), "");
    EXPECT_EQ(write.power_off_write, 1500u);
    // The record already holds a cut at write 1500, so a well-formed cut by time is refused as
    // well. A cut by time alone goes into the new record below.
    EXPECT_EQ(sim::add_fault("power-off-at=20", write),
              "the power fails only once: one power-off or power-off-at");
    sim::Faults time;
    EXPECT_EQ(sim::add_fault("power-off-at=250000", time), "");
    EXPECT_EQ(time.power_off_us, 250000u);
    // Unlike the offsets, these numbers are decimal, so 1C is refused. Zero is too, since the
    // count starts at 1.
    for (const char* text : {"power-off", "power-off=0", "power-off=1C", "power-off=-1",
                             "power-off=1234567890123456789"}) {
        sim::Faults faults;
        EXPECT_EQ(sim::add_fault(text, faults),
                  "power-off needs a decimal count of write accesses to the flash chip, from 1: "
                  "'power-off=1500'")
            << text;
        EXPECT_FALSE(faults.power_off());
    }
}

TEST(AddFault, IdAcceptsAHexPrefix) {
    sim::Faults faults;
    // The prefix does not count towards the four digits, and the leading zero of the maker is
    // kept: 01, then A4.
    EXPECT_EQ(sim::add_fault("id=0x01a4", faults), "");
    EXPECT_EQ(faults.chip.id, 0x01A4);
}

}  // namespace
