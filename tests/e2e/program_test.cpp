// Programming an image file into the flash on every board and card: whole
// chips, partial images wherever they start, the images refused before any
// flash access, going on past those refusals, the confirmation, and the
// faults and retries that end a run with "Failed!".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

const std::string kProgramOk = "Programing Completed OK!\n\n";
const std::string kProgramFailed = "Programing Failed!\n\n";

std::string confirmation(uint32_t first, uint32_t last, const std::string& file) {
    return "Programming flash at offset " + hex(first) + " - " + hex(last) + " with file '" + file +
           "'";
}

class FullImage : public ::testing::TestWithParam<Target> {};

// The image is the whole chip, so there is nothing to merge on any chip.
TEST_P(FullImage, LeavesTheChipHoldingTheImage) {
    const Target& t = GetParam();
    const std::vector<uint8_t> image = changed(factory(t), 0, t.chip_size);
    const SimRun run = run_image(t, image, {"-Q"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(run.out.ends_with(kProgramOk)) << run.out;
    EXPECT_TRUE(run.err.starts_with(confirmation(0, t.chip_size - 1, "image.bin") + "\n"))
        << run.err.substr(0, 200);
    EXPECT_TRUE(chip_after(run) == image);
    EXPECT_TRUE(merge_files(run).empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, FullImage,
                         ::testing::Values(kQuarl, kQuarlOld, kQuarl594, kMorva, kTavrek, kPellion,
                                           kDrennat, kQuarl28F010, kQuarl28F020, kKvtr,
                                           kKvtr28F010),
                         [](const auto& info) { return info.param.name; });

class PartialImage : public ::testing::TestWithParam<RangeCase> {};

// Whatever the chip erases around the image comes back as it was.
TEST_P(PartialImage, ChangesTheImagesBytesAndNoOther) {
    const RangeCase& c = GetParam();
    const std::vector<uint8_t> before = factory(c.target);
    const std::vector<uint8_t> image = changed(before, c.offset, c.size);
    const SimRun run = run_image(c.target, image, {"-Q", "-O:" + hex(c.offset)});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(run.out.ends_with(kProgramOk)) << run.out;
    EXPECT_TRUE(merge_files(run).empty()) << "a run that ended well removes its merge file";
    const bool merges = c.first != c.offset || c.last != c.offset + c.size - 1;
    const std::string shown =
        confirmation(c.first, c.last, merges ? *run.dir / "ZEL" : "image.bin");
    // Of a merge file, the name up to its prefix.
    EXPECT_TRUE(contains(run.err, merges ? shown.substr(0, shown.size() - 1) : shown + "\n"))
        << run.err.substr(0, 400);
    EXPECT_TRUE(chip_after(run) == overlaid(before, c.offset, image));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, PartialImage,
    ::testing::Values(
        // 64 KB sectors in 128 KB pages: one unit per sector.
        RangeCase{"quarl_page_aligned", kQuarl, 0x20000, 0x1000, 0x20000, 0x20FFF},
        RangeCase{"quarl_across_a_page", kQuarl, 0x1E800, 0x3000, 0x1E800, 0x217FF},
        RangeCase{"pellion_unaligned", kPellion, 0x5555, 0x100, 0x5555, 0x5654},
        RangeCase{"quarl_end_of_chip", kQuarl, 0x7FF00, 0x100, 0x7FF00, 0x7FFFF},
        // The whole 128 KB chip is one page: one unit, the erase with it.
        RangeCase{"am28f010_unaligned", kQuarl28F010, 0x1234, 0x800, 0x1234, 0x1A33},
        // Erase units larger than a page: the merge takes the whole chip.
        RangeCase{"morva_page_aligned", kMorva, 0x20000, 0x1000, 0, 0x3FFFF},
        RangeCase{"morva_across_a_page", kMorva, 0x1E800, 0x3000, 0, 0x3FFFF},
        RangeCase{"am28f020_end_of_chip", kQuarl28F020, 0x3FF00, 0x100, 0, 0x3FFFF},
        // The cards' 32 KB pages.
        RangeCase{"kvtr_page_aligned", kKvtr, 0x8000, 0x8000, 0x8000, 0xFFFF},
        RangeCase{"kvtr_across_a_page", kKvtr, 0x7F80, 0x100, 0x7F80, 0x807F},
        RangeCase{"kvtr_am28f010", kKvtr28F010, 0x9000, 0x100, 0, 0x1FFFF},
        // 64 KB sectors in 32 KB pages: the merge takes the whole sector,
        // the page before the image's included.
        RangeCase{"kvtr_am29f040_second_page", kKvtr29F040, 0x9000, 0x100, 0, 0xFFFF},
        RangeCase{"kvtr_am29f040_sector_aligned", kKvtr29F040, 0x10000, 0x100, 0x10000, 0x1FFFF},
        RangeCase{"prom_unaligned", kProm, 0x2345, 0x1000, 0x2345, 0x3344}),
    [](const auto& info) { return info.param.name; });

TEST(ImageSize, EndingAtTheChipsEndIsAccepted) {
    const std::vector<uint8_t> before = factory(kPellion);
    const std::vector<uint8_t> image = changed(before, 0x1FF00, 0x100);
    const SimRun run = run_image(kPellion, image, {"-Q", "-O:1FF00"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.ends_with(kProgramOk)) << run.out;
    EXPECT_TRUE(chip_after(run) == overlaid(before, 0x1FF00, image));
}

struct OutsideCase {
    std::string offset;
    uint32_t size;
    std::string range;
};

void PrintTo(const OutsideCase& c, std::ostream* out) {
    *out << c.offset << " + " << c.size;
}

class ImageOutsideTheChip : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(ImageOutsideTheChip, IsRefusedWithCode5AndTouchesNothing) {
    const OutsideCase& c = GetParam();
    const SimRun run =
        run_image(kPellion, std::vector<uint8_t>(c.size, 0x00), {"-Q", "-O:" + c.offset});
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.out, "Error: Size descrepancy. File image (" + c.range +
                           ") outside flash range (0 - 20000)\n");
    EXPECT_EQ(run.err, "Program Ended");
    EXPECT_TRUE(chip_after(run) == factory(kPellion));
}

INSTANTIATE_TEST_SUITE_P(Ranges, ImageOutsideTheChip,
                         ::testing::Values(OutsideCase{"1FF01", 0x100, "1ff01 - 20001"},
                                           OutsideCase{"0", 0x20001, "0 - 20001"},
                                           // The end wraps past 4 GB to inside the chip.
                                           OutsideCase{"FFFFFF00", 0x200, "ffffff00 - 100"}));

TEST(EmptyImage, IsRefusedWithCode5WhateverTheOperation) {
    const std::vector<std::vector<std::string>> operations = {{"-Q"}, {"-Q", "-C"}, {"-Q", "-B"}};
    for (const std::vector<std::string>& switches : operations) {
        const SimRun run = run_image(kMorva, {}, switches);
        EXPECT_EQ(run.exit_code, 5) << switches.back();
        EXPECT_EQ(run.out, "Error: Image file 'image.bin' is empty, nothing to do\n")
            << switches.back();
        EXPECT_EQ(run.err, "Program Ended") << switches.back();
        EXPECT_TRUE(merge_files(run).empty()) << switches.back();
        EXPECT_TRUE(chip_after(run) == factory(kMorva)) << switches.back();
    }
}

struct GoingOnCase {
    std::string name;
    std::vector<std::string> switches;
    uint32_t size;
    std::string out;
};

void PrintTo(const GoingOnCase& c, std::ostream* out) {
    *out << c.name;
}

class GoingOnPastARefusedImage : public ::testing::TestWithParam<GoingOnCase> {};

// Nothing is confirmed (no key but the one that goes on), merged or written.
TEST_P(GoingOnPastARefusedImage, SkipsTheOperationAndFails) {
    const GoingOnCase& c = GetParam();
    const SimRun run = run_image(kMorva, std::vector<uint8_t>(c.size, 0x00), c.switches, "x");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "Q for Quit, any other to continue\n\n\n\n");
    EXPECT_TRUE(merge_files(run).empty());
    EXPECT_TRUE(chip_after(run) == factory(kMorva));
}

const std::string kOutside =
    "Error: Size descrepancy. File image (3ff01 - 40001) outside flash range (0 - 40000)\n";

INSTANTIATE_TEST_SUITE_P(
    Refusals, GoingOnPastARefusedImage,
    ::testing::Values(
        GoingOnCase{"empty_program",
                    {"-D"},
                    0,
                    "Error: Image file 'image.bin' is empty, nothing to do\n" + kProgramFailed},
        GoingOnCase{"outside_program_and_verify",
                    {"-D", "-B", "-O:3FF01"},
                    0x100,
                    kOutside + "Programing and Verify Failed!\n\n"},
        GoingOnCase{
            "outside_compare", {"-D", "-C", "-O:3FF01"}, 0x100, kOutside + "Verify Failed!\n\n"}),
    [](const auto& info) { return info.param.name; });

TEST(Confirmation, OnlyYesProgramsAndTheLineNamesTheRange) {
    const std::vector<uint8_t> before = factory(kPellion);
    const std::vector<uint8_t> image = changed(before, 0x4000, 0x2000);
    const std::string line = confirmation(0x4000, 0x5FFF, "image.bin");

    const SimRun declined = run_image(kPellion, image, {"-O:4000"}, "n");
    EXPECT_EQ(declined.exit_code, 255);
    EXPECT_EQ(declined.err, line + "\nPress Y or y to continue..");
    EXPECT_EQ(declined.out, "\nProgram Aborted!\n");
    EXPECT_TRUE(chip_after(declined) == before);

    const SimRun agreed = run_image(kPellion, image, {"-O:4000"}, "y");
    EXPECT_EQ(agreed.exit_code, 0);
    EXPECT_TRUE(agreed.err.starts_with(line + "\nPress Y or y to continue..\nConfirmed\n"));
    EXPECT_TRUE(chip_after(agreed) == overlaid(before, 0x4000, image));
}

// The status a sector erase shows past its time limit: DQ5 and DQ3 set, and
// DQ6, which toggles on every read, as the count of reads the polling made
// left it: 28 or 68 by the speed of the CPU, so shown here as "x8".
std::string toggle_masked(std::string text) {
    for (const char* read : {"Read 28", "Read 68"}) {
        for (size_t at = text.find(read); at != std::string::npos; at = text.find(read, at)) {
            text[at + 5] = 'x';
        }
    }
    return text;
}

// Sector 0x20000 never erases: one try and three retries, then the run
// stops.  The sector before it, programmed first, stays programmed.
TEST(Retries, AnEraseThatNeverSucceedsEndsTheRunAfterTheLastRetry) {
    const std::vector<uint8_t> before = factory(kQuarl);
    const std::vector<uint8_t> image = changed(before, 0x1E800, 0x3000);
    Target faulty = kQuarl;
    faulty.args = {"--fault", "erase-fail=21000"};
    const SimRun run = run_image(faulty, image, {"-Q", "-O:1E800", "-3"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(toggle_masked(run.out),
              "20000: Erase Failed due to timeout, Read x8\n"
              "20000: Erase Failed due to timeout, Read x8, Retry 1\n"
              "20000: Erase Failed due to timeout, Read x8, Retry 2\n"
              "20000: Erase Failed due to timeout, Read x8, Retry 3\n"
              "Retry Limit exceeded, aborting...\n" +
                  kProgramFailed);
    const std::vector<uint8_t> chip = chip_after(run);
    const std::vector<uint8_t> expected = overlaid(before, 0x1E800, image);
    EXPECT_TRUE(slice(chip, 0, 0x20000) == slice(expected, 0, 0x20000));
}

struct FaultCase {
    std::string name;
    Target target;
    std::string fault;
    std::string line;  // what the device routine says, up to the byte it read
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class Fault : public ::testing::TestWithParam<FaultCase> {};

// A failed unit ends the operation: no checksum lines, "Failed!", code 0.
TEST_P(Fault, EndsTheRunWithFailedAndCode0) {
    const FaultCase& c = GetParam();
    Target faulty = c.target;
    faulty.args = with({"--fault", c.fault}, c.target.args);
    const SimRun run =
        run_image(faulty, changed(factory(c.target), 0x1E800, 0x3000), {"-Q", "-O:1E800"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains(toggle_masked(run.out), c.line)) << run.out;
    EXPECT_TRUE(run.out.ends_with(kProgramFailed)) << run.out;
    EXPECT_FALSE(contains(run.out, "Checksuming")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Fault,
    ::testing::Values(FaultCase{"protected_sector", kQuarl, "protect=21000",
                                "20000: Sector Protected!\n"},
                      // Without retries the failure is reported and the unit goes on.
                      FaultCase{"erase_without_retries", kQuarl, "erase-fail=21000",
                                "20000: Erase Failed due to timeout, Read x8\n"
                                "21000: Programming Failed due to timeout, Read "},
                      FaultCase{"program", kQuarl, "program-fail=21000",
                                "21000: Programming Failed due to timeout, Read "},
                      FaultCase{"chip_erase", kMorva, "erase-fail=10", "Chip failed to erase.\n"},
                      // A byte that takes no new value fails the zero fill before the erase.
                      FaultCase{"bulk_zero_fill", kMorva, "program-fail=21000",
                                "21000: Zero Fill failed, read "}),
    [](const auto& info) { return info.param.name; });

class ZeroFillFault : public ::testing::TestWithParam<Target> {};

// Cells erased without their zero fill are over-erased for good, so a failed
// zero fill ends the run before the erase: the chip keeps all but the bytes
// already zeroed.
TEST_P(ZeroFillFault, EndsTheRunBeforeTheErase) {
    const Target& t = GetParam();
    const std::vector<uint8_t> before = factory(t);
    ASSERT_NE(before[0x100], 0x00);
    Target faulty = t;
    faulty.args = with({"--fault", "program-fail=100"}, t.args);
    const SimRun run = run_image(faulty, changed(before, 0, t.chip_size), {"-Q"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "00100: Zero Fill failed, read " + hex_byte(before[0x100]) + "\n" + kProgramFailed);
    std::vector<uint8_t> expected = before;
    std::fill_n(expected.begin(), 0x100, 0x00);
    EXPECT_TRUE(chip_after(run) == expected);
}

INSTANTIATE_TEST_SUITE_P(Targets, ZeroFillFault,
                         ::testing::Values(kMorva, kQuarl28F020, kKvtr28F010),
                         [](const auto& info) { return info.param.name; });

}  // namespace

std::string text_of(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The refusal comes before detection: not one access reaches the hardware.
TEST(EmptyImage, IsRefusedBeforeTheHardwareIsTouched) {
    Target traced = kQuarl;
    traced.args = with({"--trace", "trace.txt"}, kQuarl.args);
    const SimRun run = run_image(traced, {}, {"-Q", "-B"});
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(text_of(run.dir->read_file("trace.txt")), "");
}

struct ReachCase {
    std::string name;
    Target target;
    uint32_t offset;
    uint32_t size;
    std::string range;  // as refused, then what the window reaches
};

void PrintTo(const ReachCase& c, std::ostream* out) {
    *out << c.name;
}

class ImageBeyondTheWindow : public ::testing::TestWithParam<ReachCase> {};

// Pages the page bits cannot select alias onto those they can, so writing
// there would overwrite the flash that is reachable.
TEST_P(ImageBeyondTheWindow, IsRefusedWithCode5AndTouchesNothing) {
    const ReachCase& c = GetParam();
    const std::vector<uint8_t> before = factory(c.target);
    const SimRun run =
        run_image(c.target, changed(before, c.offset, c.size), {"-Q", "-B", "-O:" + hex(c.offset)});
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.out, "Error: Flash offsets " + c.range + ")\n");
    EXPECT_EQ(run.err, "Program Ended");
    EXPECT_TRUE(chip_after(run) == before);
}

const Target kMorva29F040{"morva_am29f040", {"--board", "morva", "--chip", "am29f040"}, 0x80000};
const Target kProm28F010{"prom_am28f010", {"--board", "prom", "--chip", "am28f010", "-P"}, 0x20000};

INSTANTIATE_TEST_SUITE_P(
    Machines, ImageBeyondTheWindow,
    ::testing::Values(
        ReachCase{"morva_whole_am29f040", kMorva29F040, 0, 0x80000,
                  "0 - 7ffff lie beyond what this machine's flash window reaches (0 - 3ffff"},
        ReachCase{"kvtr_am29f040_above_128k", kKvtr29F040, 0x20000, 0x100,
                  "20000 - 2ffff lie beyond what this machine's flash window reaches (0 - 1ffff"},
        ReachCase{"prom_second_page", kProm, 0x8000, 0x100,
                  "8000 - 80ff lie beyond what this machine's flash window reaches (0 - 7fff"},
        // A bulk-erase chip is merged and programmed whole.
        ReachCase{"prom_bulk_erase", kProm28F010, 0, 0x100,
                  "0 - 1ffff lie beyond what this machine's flash window reaches (0 - 7fff"}),
    [](const auto& info) { return info.param.name; });

// On the KVTR card an Am29F040 sector is two windows: erasing it for one
// half would lose the other half, so the sector options are refused there.
TEST(SectorOptions, AreRefusedWhereTheEraseSectorExceedsTheWindow) {
    const std::vector<uint8_t> before = factory(kKvtr29F040);
    for (const char* option : {"-B:0", "-X:1", "-M:2"}) {
        const SimRun run = run_image(kKvtr29F040, changed(before, 0, 0x100), {"-Q", option});
        EXPECT_EQ(run.exit_code, 5) << option;
        EXPECT_EQ(run.out,
                  "Error: Sector options need erase sectors no larger than the window: the AMD "
                  "Am29F040 erases 64k at a time, the window shows 32k\n")
            << option;
        EXPECT_TRUE(chip_after(run) == before) << option;
    }
    const SimRun compare = run_image(kKvtr29F040, slice(before, 0, 0x100), {"-Q", "-C", "-M:0"});
    EXPECT_EQ(compare.exit_code, 0);
    EXPECT_TRUE(contains(compare.out, "Verify Completed OK!")) << compare.out;
}
