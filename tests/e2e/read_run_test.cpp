// Reading the flash into a file on every board and card, the dry run on a
// chip nobody knows, and the verbose lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/flash_image.h"
#include "sim_run.h"

namespace {

// The main check compares the file a run wrote with zelkov-sim.rom, the emulated chip's contents
// in the same directory, which covers paging, buffering and file writing together. Parameterized
// suites vary the board, the output path and the buffer size, while single tests fix whole
// transcripts. Identification failures are injected with --fault; adding -D and a key then carries
// the run on as a dry run over 128 KB. The verbose tests give -V one value at a time and look for
// the lines it brings.
const std::string kReadOk = "Read Completed OK!\n\n";
const std::string kReadFailed = "Read Failed!\n\n";
const std::string kGoingOn =
    "Going on with flash writes disabled, taking the chip for the AMD Am29F010\n";

// The first list is taken by value, so a test case's own arguments stay unchanged. Callers pass
// the emulator's options first, and the programmer's switches follow them.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

struct BoardCase {
    std::vector<std::string> args;  // the emulator's, and a card's switch
    uint32_t chip_size;
    // The expected end of the "Reading Flash" line. The last offset is the chip size less one, and
    // the page count is the chip size over the page size: 0x40000 / 0x20000 = 2 gives "Page 0-1".
    std::string pages;
};

void PrintTo(const BoardCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) {
        *out << arg << ' ';
    }
}

class ReadEveryBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(ReadEveryBoard, WritesAFileIdenticalToTheChip) {
    const BoardCase& c = GetParam();
    const SimRun run = run_sim(with(c.args, {"-R:out.bin", "-Q"}));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with(kReadOk)) << run.out;
    EXPECT_NE(run.err.find(c.pages), std::string::npos) << run.err;
    const std::vector<uint8_t> chip = run.dir->read_file("zelkov-sim.rom");
    // Checked against the table first, since two files of the same wrong size would still compare
    // equal below.
    ASSERT_EQ(chip.size(), c.chip_size);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of both vectors.
    EXPECT_TRUE(run.dir->read_file("out.bin") == chip);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ReadEveryBoard,
    ::testing::Values(
        BoardCase{{"--board", "quarl"}, 0x80000, "offset 0 - 7ffff, Page 0-3\n"},
        BoardCase{{"--board", "quarl-old", "-A"}, 0x80000, "offset 0 - 7ffff, Page 0-3\n"},
        BoardCase{{"--board", "quarl-594"}, 0x80000, "offset 0 - 7ffff, Page 0-3\n"},
        BoardCase{{"--board", "morva"}, 0x40000, "offset 0 - 3ffff, Page 0-1\n"},
        BoardCase{{"--board", "tavrek"}, 0x80000, "offset 0 - 7ffff, Page 0-3\n"},
        BoardCase{{"--board", "pellion"}, 0x20000, "offset 0 - 1ffff, Page 0-0\n"},
        BoardCase{{"--board", "drennat"}, 0x80000, "offset 0 - 7ffff, Page 0-3\n"},
        BoardCase{
            {"--board", "quarl", "--chip", "am29f010"}, 0x20000, "offset 0 - 1ffff, Page 0-0\n"},
        // A 128 KB chip through the card's 32 KB pages.
        BoardCase{{"--board", "kvtr", "-KVTR"}, 0x20000, "offset 0 - 1ffff, Page 0-3\n"},
        BoardCase{{"--board", "kvtr", "--window", "C800", "-P:C8", "-KVTR"},
                  0x20000,
                  "offset 0 - 1ffff, Page 0-3\n"}));

TEST(Read, WholeTranscriptOnTheDefaultBoard) {
    const SimRun run = run_sim({"-R:out.bin", "-Q"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kReadOk);
    EXPECT_EQ(run.err,
              "Copy whole of flash to file 'out.bin'\n"
              "Reading Flash: offset 0 - 7ffff, Page 0-3\n"
              "\n\n\n");
}

// Were the offset applied, the range would not start at 0 and the file would lack the chip's first
// 0x1C000 bytes.
TEST(Read, IgnoresTheOffset) {
    const SimRun run = run_sim({"-O:1C000", "-R:out.bin", "-Q"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find("Reading Flash: offset 0 - 7ffff, Page 0-3\n"), std::string::npos);
    EXPECT_TRUE(run.dir->read_file("out.bin") == run.dir->read_file("zelkov-sim.rom"));
}

// Replaces an existing file rather than writing into it.
TEST(Read, TruncatesAnExistingFile) {
    auto dir = std::make_shared<TempDir>();
    // Longer than the 0x80000-byte chip on purpose: without truncation, 0x10000 old bytes would
    // remain at the end and the comparison would fail.
    dir->write_file("out.bin", std::vector<uint8_t>(0x90000, 0x5A));
    // -Q has to come before -R here, because the overwrite question is put as -R is read and there
    // is no key to answer it.
    const SimRun run = run_sim({"-Q", "-R:out.bin"}, "", dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.dir->read_file("out.bin") == run.dir->read_file("zelkov-sim.rom"));
}

struct FailedCase {
    std::string out_file;
    std::string error;
};

void PrintTo(const FailedCase& c, std::ostream* out) {
    *out << c.out_file;
}

class ReadFails : public ::testing::TestWithParam<FailedCase> {};

// A failed read still ends the run normally.
TEST_P(ReadFails, ReportsTheSystemErrorAndEndsWithCode0) {
    const FailedCase& c = GetParam();
    const SimRun run = run_sim({"-Q", "-R:" + c.out_file});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kReadFailed);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
}

// The first path fails on opening, as its directory does not exist. /dev/full opens but refuses
// every write, so it reaches the error path of the writing itself, which names "Output File"
// instead of the path.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadFails,
    ::testing::Values(FailedCase{"nowhere/out.bin", "nowhere/out.bin: No such file or directory\n"},
                      FailedCase{"/dev/full", "Output File: No space left on device\n"}));

TEST(UnidentifiedFlash, EndsWithCode2) {
    const SimRun run = run_sim({"--fault", "absent", "-R:out.bin", "-Q"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "Unknown flash type or no flash detected\n");
    EXPECT_EQ(run.err, "No recognised flash detected.\nProgram Ended");
    EXPECT_FALSE(run.dir->exists("out.bin"));
}

// Going on takes the first device row, a 128 KB chip, and writes nothing.
TEST(UnidentifiedFlash, GoingOnIsADryRunOnTheFirstRow) {
    // The default board is recognised, so only the flash question is asked and a single key
    // answers it.
    const SimRun absent = run_sim({"--fault", "absent", "-D", "-R:out.bin", "-Q"}, "x");
    EXPECT_EQ(absent.exit_code, 0);
    EXPECT_EQ(absent.out, "Unknown flash type or no flash detected\n" + kGoingOn + kReadOk);
    // With no chip answering, every byte reads as FF; the length comes from the device row that
    // was taken.
    EXPECT_TRUE(absent.dir->read_file("out.bin") == std::vector<uint8_t>(0x20000, 0xFF));

    // Both identifier bytes must match: AMD's maker code with the 28F020's
    // device code is no row.
    const SimRun unknown = run_sim({"--fault", "id=01BD", "-D", "-V:2", "-R:out.bin", "-Q"}, "x");
    EXPECT_EQ(unknown.exit_code, 0);
    EXPECT_EQ(unknown.out,
              "Unknown flash type or no flash detected\n" + kGoingOn +
                  "Flash 'AMD Am29F010' size 20000, sector size 4000, number of sectors 8,\n"
                  " Page at E000:0000 size 20000\n" +
                  kReadOk);
    const std::vector<uint8_t> chip = unknown.dir->read_file("zelkov-sim.rom");
    // The emulated chip is still the full 512 KB and must hold its factory contents, which shows
    // that the dry run wrote nothing. Only its first 0x20000 bytes reach the file.
    EXPECT_TRUE(chip == sim::factory_image(0x80000));
    EXPECT_TRUE(unknown.dir->read_file("out.bin") ==
                std::vector<uint8_t>(chip.begin(), chip.begin() + 0x20000));
}

// A maker that is neither AMD nor Intel: the chip, either kind, gets the
// reset of both command sets, so the dry run reads the array and not the
// identifier.
TEST(UnidentifiedFlash, AnUnknownMakersChipIsReadBackInReadMode) {
    for (const std::vector<std::string>& board :
         {std::vector<std::string>{}, std::vector<std::string>{"--board", "morva"}}) {
        const SimRun run =
            run_sim(with(board, {"--fault", "id=BF07", "-D", "-Q", "-R:x.bin"}), "x");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, "Unknown flash type or no flash detected\n" + kGoingOn + kReadOk);
        const std::vector<uint8_t> chip = run.dir->read_file("zelkov-sim.rom");
        // The exit code and messages would look the same with the chip left in identifier mode;
        // this comparison is what tells the two apart.
        EXPECT_TRUE(run.dir->read_file("x.bin") ==
                    std::vector<uint8_t>(chip.begin(), chip.begin() + 0x20000))
            << (board.empty() ? "quarl" : board[1]);
    }
}

TEST(Verbose, MachineDetectionWithoutTheFlashCheck) {
    const SimRun run = run_sim({"-V:4", "-R:out.bin", "-Q"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.err.starts_with("Checking Chipset...\n")) << run.err;
    EXPECT_EQ(run.err.find("Checking for Flash..."), std::string::npos);
}

TEST(Verbose, FlashHandlingWithoutTheMachineDetection) {
    const SimRun run = run_sim({"-V:2", "-R:out.bin", "-Q"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.err.starts_with("Checking for Flash...\n")) << run.err;
    EXPECT_EQ(run.err.find("Checking Chipset..."), std::string::npos);
    EXPECT_EQ(run.out,
              "Flash 'AMD Am29F040' size 80000, sector size 10000, number of sectors 8,\n"
              " Page at E000:0000 size 20000\n" +
                  kReadOk);
    // The first and last of the four buffer loads. Page 3 starts at 3 * 0x20000 = 0x60000.
    for (const char* line : {"Flash: Load Buffer from offset 0-1ffff, page 0-0",
                             "Flash: Load Buffer from offset 60000-7ffff, page 3-3"}) {
        EXPECT_NE(run.err.find(std::string(line) + " into buffer, size 128k\n"), std::string::npos)
            << line;
    }
}

TEST(Verbose, TheCardLineNamesTheWindow) {
    const SimRun kvtr = run_sim({"--board", "kvtr", "-KVTR", "-V:4", "-R:out.bin", "-Q"});
    EXPECT_TRUE(
        kvtr.err.starts_with("Checking Chipset...\nProgramming KVTR card prom at D000:0000...\n"))
        << kvtr.err;
    // -P takes the address C8000 here, and the message shows it as segment C800, since a segment
    // counts units of 16 bytes.
    const SimRun prom =
        run_sim({"--board", "prom", "--window", "C800", "-P:C8000", "-V:4", "-R:out.bin", "-Q"});
    EXPECT_TRUE(
        prom.err.starts_with("Checking Chipset...\nProgramming PROM card prom at C800:0000...\n"))
        << prom.err;
}

struct BufferCase {
    std::vector<std::string> args;
    std::string lines;
};

void PrintTo(const BufferCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) {
        *out << arg << ' ';
    }
}

class VerboseBuffer : public ::testing::TestWithParam<BufferCase> {};

// The buffer is the first block the emulated PC's allocator hands out.
TEST_P(VerboseBuffer, ShowsItsSizeAndAddress) {
    const BufferCase& c = GetParam();
    const SimRun run = run_sim(with(c.args, {"-V:8", "-R:out.bin", "-Q"}));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.err.starts_with(c.lines)) << run.err;
}

// The buffer holds one page: 128 KB normally, 32 KB through the KVTR card.
INSTANTIATE_TEST_SUITE_P(
    Pages, VerboseBuffer,
    ::testing::Values(
        BufferCase{{}, "Allocate 128k buffer...\nAllocated 128k buffer at 2000:0000...\n"},
        BufferCase{{"--board", "kvtr", "-KVTR"},
                   "Allocate 32k buffer...\nAllocated 32k buffer at 2000:0000...\n"}));

TEST(Verbose, FileHandlingShowsEveryFragment) {
    const SimRun run = run_sim({"--board", "pellion", "-V:1", "-R:out.bin", "-Q"});
    EXPECT_EQ(run.exit_code, 0);
    // Pellion's 128 KB chip fits one buffer, so a single write shows the whole split. Each
    // fragment is 0x8000 bytes, which moves the segment by 0x800, and "left" still includes the
    // fragment being written, so the last line says 8000. The carriage returns keep the progress
    // on one screen line.
    EXPECT_NE(run.err.find("Writing 2000:0000, len 20000 to file...\n"
                           "Writing fragment 2000:0000 len 8000, 20000 left, to file            \r"
                           "Writing fragment 2800:0000 len 8000, 18000 left, to file            \r"
                           "Writing fragment 3000:0000 len 8000, 10000 left, to file            \r"
                           "Writing fragment 3800:0000 len 8000, 8000 left, to file            \r"
                           "Finished Writing to file...\n"),
              std::string::npos)
        << run.err;
}

}  // namespace
