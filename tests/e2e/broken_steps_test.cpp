// A hardware step left out of a core routine shows in a whole run, as it
// would on the board: each run uses zelkov-sim built around one broken
// stand-in (tests/e2e/stand_ins) and must crash, fail or read wrong data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_support.h"

namespace {

// zelkov-sim built around tests/e2e/stand_ins/NAME.cpp.
SimRun run_stand_in(const std::string& stand_in, const std::vector<std::string>& args,
                    std::shared_ptr<TempDir> dir = nullptr) {
    return run_sim_binary(std::string(ZELKOV_STAND_IN_DIR) + "/zelkov-sim-" + stand_in, args, "",
                          std::move(dir));
}

struct BrokenStep {
    std::string stand_in;
    Target target;
    std::vector<std::string> switches;  // after -F:image.bin, an image unlike the chip
    int exit_code;
    std::string shown;  // what the run's output shows of the mistake
};

void PrintTo(const BrokenStep& c, std::ostream* out) {
    *out << c.stand_in;
}

class BrokenStepRun : public testing::TestWithParam<BrokenStep> {};

TEST_P(BrokenStepRun, FailsVisibly) {
    const BrokenStep& c = GetParam();
    auto dir = std::make_shared<TempDir>();
    dir->write_file("image.bin", changed(factory(c.target), 0, c.target.chip_size));
    const SimRun run = run_stand_in(
        c.stand_in, with(with(c.target.args, {"-F:image.bin", "-Q"}), c.switches), dir);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(contains(run.out + run.err, c.shown)) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BrokenStepRun,
    testing::Values(
        // Polling a cached line never sees the erase end; every access to
        // the flash with the cache on counts against the run.
        BrokenStep{"cache_left_on", kPellion, {}, 72, "00000: Erase Failed due to timeout, Read "},
        BrokenStep{"interrupts_left_off",
                   kPellion,
                   {"-R:out.bin"},
                   71,
                   "zelkov-sim: the emulated machine crashed: zelkov exited with interrupts "
                   "disabled: the next timer tick never came\n"},
        BrokenStep{"attribute_not_restored",
                   kPellion,
                   {"-R:out.bin"},
                   71,
                   "crashed: after zelkov exited, PCI function 00h.00h.0 register 59h held 00h "
                   "where it held 10h at power-on\n"},
        BrokenStep{"page_port_clobbered",
                   kDrennat,
                   {"-R:out.bin"},
                   71,
                   "crashed: after zelkov exited, port 3ECh outside its page bits (mask 3Fh) held "
                   "00h where it held 05h at power-on\n"},
        BrokenStep{"smm_left_on",
                   kQuarl,
                   {"-R:out.bin"},
                   71,
                   "crashed: system management interrupt taken while the BIOS area showed the "
                   "flash: the SMI handler's code was not there\n"},
        // Standard output is a pipe, which DOS would make a file: the BIOS's
        // disk services would run from the flash.
        BrokenStep{"print_inside_bracket",
                   kQuarl,
                   {"-R:out.bin"},
                   71,
                   "crashed: console output to a file made while the BIOS area showed the "
                   "flash: the BIOS's disk services were not there\n"},
        // The 28F0x0's own pulses.  The first byte that needs more than one
        // pulse, or more than ten, fails its zero fill, which ends the run.
        BrokenStep{"no_program_verify", kQuarl28F010, {}, 0, ": Zero Fill failed, read "},
        BrokenStep{"pulse_limit_ten", kQuarl28F010, {}, 0, ": Zero Fill failed, read "},
        BrokenStep{"short_erase_pulse", kQuarl28F010, {}, 0, "Chip failed to erase.\n"},
        // The 29F0x0's status bits: a byte whose DQ7 turns with DQ5 needs
        // DQ7 read again.
        BrokenStep{
            "poll_without_reread", kPellion, {}, 0, ": Programming Failed due to timeout, Read "}),
    [](const testing::TestParamInfo<BrokenStep>& info) { return info.param.stand_in; });

// Reading with the cache on reads the right bytes, but every access to the
// flash broke the bracket: the run fails with the violations' code.
TEST(BrokenStep, CacheLeftOnDuringAReadIsAViolation) {
    const SimRun run = run_stand_in("cache_left_on", {"-R:out.bin", "-Q"});
    EXPECT_EQ(run.exit_code, 72) << run.err;
    EXPECT_TRUE(contains(run.err,
                         " flash accesses were made with the cache on or interrupts "
                         "enabled (--stats lists them); zelkov's exit code was 0\n"))
        << run.err;
    EXPECT_TRUE(run.dir->read_file("out.bin") == chip_after(run));

    const SimRun listed = run_stand_in("cache_left_on", {"--stats", "-R:out.bin", "-Q"});
    EXPECT_EQ(listed.exit_code, 72);
    EXPECT_TRUE(contains(listed.err,
                         "zelkov-sim: flash accesses with the cache on or interrupts enabled:\n"
                         "zelkov-sim:   "))
        << listed.err;
    EXPECT_TRUE(contains(listed.err, " flash-read 0x00000 0x01 with the cache on\n")) << listed.err;
}

// Without WBINVD the lines the BIOS filled from shadow RAM stay in front of
// the flash: the read-out holds the firmware's bytes where they lie.
TEST(BrokenStep, NoWbinvdReadsStaleLinesOfTheShadow) {
    const SimRun run = run_stand_in("no_wbinvd", {"-R:out.bin", "-Q"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<uint8_t> out = run.dir->read_file("out.bin");
    const std::vector<uint8_t> chip = chip_after(run);
    ASSERT_EQ(out.size(), chip.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 0x1FE60, chip.begin()));
    // Page 0 at F000:FE60, where detection's PCI BIOS calls left a line,
    // shows the shadow of page 3.
    EXPECT_TRUE(std::equal(out.begin() + 0x1FE60, out.begin() + 0x1FE70, chip.begin() + 0x7FE60));
    EXPECT_FALSE(std::equal(out.begin() + 0x1FE60, out.begin() + 0x1FE70, chip.begin() + 0x1FE60));
}

}  // namespace
