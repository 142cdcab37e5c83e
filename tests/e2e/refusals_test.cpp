// Runs that could not do what was asked are refused before they touch the
// flash or the file: a read of a chip larger than the window reaches, sector
// options on a chip that erases only as a whole, and a card window that runs
// past 1 MB.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

const Target kMorvaAm28F010{"morva_am28f010", {"--board", "morva", "--chip", "am28f010"}, 0x20000};
const Target kPellionAm28F010{
    "pellion_am28f010", {"--board", "pellion", "--chip", "am28f010"}, 0x20000};

const std::vector<uint8_t> kOldFile(0x1000, 0x5A);

struct ReadCase {
    std::string name;
    std::vector<std::string> args;
    std::string refusal;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadBeyondTheWindow : public ::testing::TestWithParam<ReadCase> {};

// The pages the page bits cannot select would come out as copies of those
// they can.  The file already there is left as it was.
TEST_P(ReadBeyondTheWindow, IsRefusedWithCode5BeforeTheFileIsWritten) {
    const ReadCase& c = GetParam();
    auto dir = std::make_shared<TempDir>();
    dir->write_file("out.bin", kOldFile);
    const SimRun run = run_sim(with(c.args, {"-Q", "-R:out.bin"}), "", dir);
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.out, c.refusal);
    EXPECT_EQ(run.err, "Overwrite existing file 'out.bin'? \nProgram Ended");
    EXPECT_TRUE(run.dir->read_file("out.bin") == kOldFile);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, ReadBeyondTheWindow,
    ::testing::Values(
        ReadCase{"morva_am29f040",
                 {"--board", "morva", "--chip", "am29f040"},
                 "Error: Can't read the whole AMD Am29F040: the chip holds 512k, this machine's "
                 "flash window reaches 256k\n"},
        ReadCase{"pellion_am29f040",
                 {"--board", "pellion", "--chip", "am29f040"},
                 "Error: Can't read the whole AMD Am29F040: the chip holds 512k, this machine's "
                 "flash window reaches 128k\n"},
        ReadCase{"pellion_i28f020",
                 {"--board", "pellion", "--chip", "i28f020"},
                 "Error: Can't read the whole Intel 28F020: the chip holds 256k, this machine's "
                 "flash window reaches 128k\n"},
        ReadCase{"kvtr_am29f040",
                 {"--board", "kvtr", "--chip", "am29f040", "-KVTR"},
                 "Error: Can't read the whole AMD Am29F040: the chip holds 512k, this machine's "
                 "flash window reaches 128k\n"},
        ReadCase{"kvtr_am28f020",
                 {"--board", "kvtr", "--chip", "am28f020", "-KVTR"},
                 "Error: Can't read the whole AMD 28F020: the chip holds 256k, this machine's "
                 "flash window reaches 128k\n"},
        // The PROM card has no page select: its window shows 32 KB of any chip.
        ReadCase{"prom",
                 {"--board", "prom", "-P"},
                 "Error: Can't read the whole AMD Am29F010: the chip holds 128k, this machine's "
                 "flash window reaches 32k\n"},
        ReadCase{"prom_am28f010",
                 {"--board", "prom", "--chip", "am28f010", "-P"},
                 "Error: Can't read the whole AMD 28F010: the chip holds 128k, this machine's "
                 "flash window reaches 32k\n"}),
    [](const auto& info) { return info.param.name; });

// Going on past the refusal reads nothing.
TEST(RefusedRead, GoingOnReadsNothingAndEndsWithReadFailed) {
    auto dir = std::make_shared<TempDir>();
    dir->write_file("out.bin", kOldFile);
    const SimRun run =
        run_sim({"--board", "morva", "--chip", "am29f040", "-D", "-Q", "-R:out.bin"}, "x", dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "Error: Can't read the whole AMD Am29F040: the chip holds 512k, this machine's flash "
              "window reaches 256k\nRead Failed!\n\n");
    EXPECT_TRUE(run.dir->read_file("out.bin") == kOldFile);
}

struct BulkCase {
    std::string name;
    Target target;
    std::string option;
    std::string chip;  // as the device table names it
};

void PrintTo(const BulkCase& c, std::ostream* out) {
    *out << c.name;
}

class SectorOptionsOnABulkEraseChip : public ::testing::TestWithParam<BulkCase> {};

// Nothing is merged, filled, erased or written; a comparison may still
// name a sector.
TEST_P(SectorOptionsOnABulkEraseChip, AreRefusedWithCode5) {
    const BulkCase& c = GetParam();
    const std::vector<uint8_t> before = factory(c.target);
    const SimRun run = run_image(c.target, changed(before, 0, 0x100), {"-Q", c.option});
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.out, "Error: Sector options need a chip that erases by sectors: the " + c.chip +
                           " erases only the whole chip\n");
    EXPECT_EQ(run.err, "Program Ended");
    EXPECT_TRUE(merge_files(run).empty());
    EXPECT_TRUE(chip_after(run) == before);

    const SimRun compare = run_image(c.target, slice(before, 0, 0x100), {"-Q", c.option, "-C"});
    EXPECT_EQ(compare.exit_code, 0);
    EXPECT_TRUE(compare.out.ends_with("Verify Completed OK!\n\n")) << compare.out;
}

INSTANTIATE_TEST_SUITE_P(
    Chips, SectorOptionsOnABulkEraseChip,
    ::testing::Values(BulkCase{"morva_exclude", kMorva, "-X:0", "Intel 28F020"},
                      BulkCase{"morva_both_around", kMorva, "-B:1", "Intel 28F020"},
                      BulkCase{"morva_am28f010_mask", kMorvaAm28F010, "-M:0", "AMD 28F010"},
                      BulkCase{"quarl_am28f020_both_around", kQuarl28F020, "-B:0", "AMD 28F020"},
                      BulkCase{"quarl_am28f010_exclude", kQuarl28F010, "-X:0", "AMD 28F010"},
                      BulkCase{"pellion_am28f010_mask", kPellionAm28F010, "-M:0", "AMD 28F010"},
                      BulkCase{"kvtr_am28f010_exclude", kKvtr28F010, "-X:1", "AMD 28F010"}),
    [](const auto& info) { return info.param.name; });

struct WindowCase {
    std::vector<std::string> args;
    std::string value;  // as the message shows it
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) {
        *out << arg << ' ';
    }
}

class CardWindowPastOneMegabyte : public ::testing::TestWithParam<WindowCase> {};

// Past 1 MB the window's address wraps round into conventional memory, where
// identification would write its commands.
TEST_P(CardWindowPastOneMegabyte, IsRefusedBeforeTheHardwareIsTouched) {
    const WindowCase& c = GetParam();
    const SimRun run = run_sim(with({"--trace", "trace.txt"}, with(c.args, {"-Q", "-R:out.bin"})));
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Invalid hex address '" + c.value + "', should be eg. 'C8', 'C800' or 'C8000'\n");
    EXPECT_EQ(run.dir->read_text("trace.txt"), "");
    EXPECT_FALSE(run.dir->exists("out.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, CardWindowPastOneMegabyte,
    ::testing::Values(WindowCase{{"--board", "prom", "-P:FFFFF"}, "FFFFF"},  // FFFF:F000
                      WindowCase{{"--board", "prom", "-P:FFFF"}, "FFFF"},    // FFFF:0000
                      WindowCase{{"--board", "prom", "-P:F9"}, "F9"},
                      WindowCase{{"--board", "prom", "-P:F801"}, "F801"},
                      WindowCase{{"--board", "prom", "-P:F8001"}, "F8001"},  // F800:1000
                      WindowCase{{"--board", "kvtr", "-P:FFFF", "-KVTR"}, "FFFF"}));

}  // namespace
