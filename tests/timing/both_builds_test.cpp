// The two builds side by side on every kind of run, board and chip: the same
// exit code, output and flash, and emulated times within 10% of each other
// (or 10 ms, for runs that end at detection), so that --stats tells how long
// the board takes whichever build is asked.
#include <gtest/gtest.h>

#include <cmath>

#include "timing/both_builds.h"

namespace {

using timing::RunKind;

// The fields are name, emulator options, switches, keys and read switches. Rows that stop early
// get no keys and a plain -Q for the first read. Where the program needs a switch such as -A,
// -KVTR or -P, the row fills in the last field too, so that the first read is made with the same
// switch; QuarlOld has an empty string for its keys just to get there. The dry run is the one row
// with a key to press, x.
const RunKind kRunKinds[] = {
    {"Read", {}, {"-Q", "-R:x.bin"}},
    {"Compare", {}, {"-Q", "-C", "-F:factory.bin"}},
    {"CompareADifference", {}, {"-Q", "-C", "-F:one.bin"}},
    {"Program", {}, {"-Q", "-F:one.bin"}},
    {"ProgramAtAnOffset", {}, {"-Q", "-F:one.bin", "-O:1C000"}},
    {"ProgramAndVerify", {}, {"-Q", "-B", "-F:one.bin"}},
    {"ProgramAndVerifyWholeChip", {}, {"-Q", "-B", "-F:full.bin"}},
    {"TwoPassesAroundASector", {}, {"-Q", "-B:2", "-F:one.bin"}},
    {"MaskedSector", {}, {"-Q", "-F:one.bin", "-M:1"}},
    {"CompareMasked", {}, {"-Q", "-C", "-F:full.bin", "-M:1"}},
    {"ExcludedSector", {}, {"-Q", "-F:full.bin", "-X:1"}},
    {"Verbose", {}, {"-Q", "-V", "-F:one.bin"}},
    {"DryRunOfAnUnknownChip", {"--fault", "id=1234"}, {"-D", "-Q", "-F:one.bin"}, "x"},
    {"ProgramTimeout", {"--fault", "stuck=10"}, {"-Q", "-F:one.bin", "-3"}},
    {"EraseTimeout", {"--fault", "erase-stuck=10"}, {"-Q", "-F:one.bin"}},
    {"EraseFailure", {"--fault", "erase-fail=10"}, {"-Q", "-F:one.bin", "-2"}},
    {"ProgramFailure", {"--fault", "program-fail=10"}, {"-Q", "-F:one.bin"}},
    {"QuarlOld", {"--board", "quarl-old"}, {"-A", "-Q", "-F:one.bin"}, "", {"-A", "-Q"}},
    {"Quarl594", {"--board", "quarl-594"}, {"-Q", "-B", "-F:one.bin"}},
    {"Tavrek", {"--board", "tavrek"}, {"-Q", "-B", "-F:one.bin"}},
    {"Drennat", {"--board", "drennat"}, {"-Q", "-B", "-F:one.bin"}},
    {"PellionCompare", {"--board", "pellion"}, {"-Q", "-C", "-F:factory.bin"}},
    {"PellionProgram", {"--board", "pellion"}, {"-Q", "-B", "-F:full.bin"}},
    {"MorvaRead", {"--board", "morva"}, {"-Q", "-R:x.bin"}},
    {"MorvaCompare", {"--board", "morva"}, {"-Q", "-C", "-F:factory.bin"}},
    {"MorvaProgram", {"--board", "morva"}, {"-Q", "-F:one.bin"}},
    {"MorvaAm29F010", {"--board", "morva", "--chip", "am29f010"}, {"-Q", "-F:full.bin"}},
    {"Am28F010Compare", {"--chip", "am28f010"}, {"-Q", "-C", "-F:factory.bin"}},
    {"Am28F010ProgramAndVerify", {"--chip", "am28f010"}, {"-Q", "-B", "-F:one.bin"}},
    {"Am28F020Compare", {"--chip", "am28f020"}, {"-Q", "-C", "-F:factory.bin"}},
    {"I28F020Program", {"--chip", "i28f020"}, {"-Q", "-F:one.bin"}},
    {"Am29F010ProgramAndVerify", {"--chip", "am29f010"}, {"-Q", "-B", "-F:one.bin"}},
    {"KvtrCard", {"--board", "kvtr"}, {"-KVTR", "-Q", "-B", "-F:one.bin"}, "", {"-KVTR", "-Q"}},
    {"PromCard", {"--board", "prom"}, {"-P", "-Q", "-C", "-F:factory.bin"}, "", {"-P", "-Q"}},
    {"NoBoard", {"--board", "none"}, {"-Q", "-R:x.bin"}},
};

class BothBuilds : public testing::TestWithParam<RunKind> {};

// Runs the kind twice, hosted and then --exe, each in a fresh directory, and compares the results.
// The checks before the times do not stop the test, so one failure can show differences in exit
// code, output and flash together.
TEST_P(BothBuilds, AgreeOnTheRunAndItsEmulatedTime) {
    if (const std::string why = timing::unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const RunKind& kind = GetParam();
    const timing::BuildRun hosted = timing::run_build(kind, false);
    const timing::BuildRun exe = timing::run_build(kind, true);
    // The statistics are cut off because their numbers may differ between the builds; the times
    // are compared separately below. If the label is missing, find gives npos and the whole text
    // is kept.
    const auto before_stats = [](const SimRun& run) {
        return timing::comparable(run,
                                  run.err.substr(0, run.err.find("zelkov-sim: emulated time ")));
    };
    EXPECT_EQ(hosted.run.exit_code, exe.run.exit_code);
    EXPECT_EQ(timing::comparable(hosted.run, hosted.run.out),
              timing::comparable(exe.run, exe.run.out));
    EXPECT_EQ(before_stats(hosted.run), before_stats(exe.run));
    // Compared as a bool so that a mismatch does not print whole flash images.
    EXPECT_TRUE(hosted.flash == exe.flash) << "the flash files differ";
    // A time of -1 means that no statistics were found; going on would compare meaningless
    // numbers, so the test stops and shows the error output.
    ASSERT_GE(hosted.seconds, 0) << hosted.run.err;
    ASSERT_GE(exe.seconds, 0) << exe.run.err;
    const double difference = std::fabs(hosted.seconds - exe.seconds);
    // Either limit is enough. At 2 s the builds may differ by 0.2 s; at 0.05 s ten percent would
    // be only 5 ms, so the fixed 10 ms applies. The two limits meet at 0.1 s.
    EXPECT_TRUE(difference <= 0.10 * exe.seconds || difference <= 0.010)
        << "hosted " << hosted.seconds << " s, --exe " << exe.seconds << " s ("
        << (hosted.seconds - exe.seconds) / exe.seconds * 100 << "%)";
}

// The row's name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(RunKinds, BothBuilds, testing::ValuesIn(kRunKinds),
                         [](const testing::TestParamInfo<RunKind>& info) {
                             return info.param.name;
                         });

}  // namespace
