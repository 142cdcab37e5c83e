// The questions a run asks and the fatal exits, answered from standard input
// as a user would: what goes on, what ends and with which code, and what is
// left on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_run.h"

namespace {

// Each test hands run_sim a list of switches and a string of keys, then compares the exit code,
// standard output and standard error with exact text. The expected transcripts are joined from the
// fragments below, so the order of questions, answers and progress shows in each test. Questions
// and progress go to standard error, results and the abort notice to standard output. Files are
// looked up through the directory in the returned SimRun, which a test prepares beforehand when an
// old read-out must exist.
const std::string kOldContents = "an older read-out";

std::shared_ptr<TempDir> dir_with_old_read_out() {
    auto dir = std::make_shared<TempDir>();
    dir->write_file("ZELKOV.BIN", kOldContents);
    return dir;
}

const std::string kOverwrite = "Overwrite existing file 'ZELKOV.BIN'? ";
// The leading newline ends the question's line. Quiet runs print a bare newline in its place, so
// the question strings carry none themselves.
const std::string kPress = "\nPress Y or y to continue..";
const std::string kConfirmed = "\nConfirmed\n";
const std::string kAborted = "\nProgram Aborted!\n";
const std::string kCopy = "Copy whole of flash to file 'ZELKOV.BIN'";
// The default board's 0x80000-byte chip in pages of 0x20000 makes four, numbered 0 to 3.
const std::string kReading = "Reading Flash: offset 0 - 7ffff, Page 0-3\n";
const std::string kReadOk = "Read Completed OK!\n\n";

struct AnswerCase {
    std::string keys;
    bool goes_on;
};

// PrintToString quotes and escapes the keys, so a newline, a NUL byte and the empty string stay
// distinguishable in a failure message.
void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.keys);
}

class OverwriteQuestion : public ::testing::TestWithParam<AnswerCase> {};

// Two questions: the overwrite, then the read itself.
TEST_P(OverwriteQuestion, OnlyYesGoesOn) {
    const AnswerCase& c = GetParam();
    const SimRun run = run_sim({"-R"}, c.keys, dir_with_old_read_out());
    if (c.goes_on) {
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, kOverwrite + kPress + kConfirmed + kCopy + kPress + kConfirmed +
                               kReading + "\n\n\n");
        EXPECT_EQ(run.out, kReadOk);
        EXPECT_EQ(run.dir->read_file("ZELKOV.BIN"), run.dir->read_file("zelkov-sim.rom"));
    } else {
        EXPECT_EQ(run.exit_code, 255);
        // The transcript stops at the first prompt: a refusal here must end the run before the
        // read question is put.
        EXPECT_EQ(run.err, kOverwrite + kPress);
        EXPECT_EQ(run.out, kAborted);
        // The old text must survive, so the file may not be truncated before the answer is known.
        EXPECT_EQ(run.dir->read_text("ZELKOV.BIN"), kOldContents);
    }
}

// The NUL case is built with a count because a plain "\0" literal would convert to an empty string
// and repeat the end-of-input case.
INSTANTIATE_TEST_SUITE_P(Keys, OverwriteQuestion,
                         ::testing::Values(AnswerCase{"yy", true}, AnswerCase{"Yy", true},
                                           AnswerCase{"n", false}, AnswerCase{"\n", false},
                                           AnswerCase{std::string(1, '\0'), false},
                                           AnswerCase{"", false}));

TEST(ReadQuestion, DeclinedCreatesNoFile) {
    const SimRun run = run_sim({"-R:out.bin"}, "n");
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.err, "Copy whole of flash to file 'out.bin'" + kPress);
    EXPECT_EQ(run.out, kAborted);
    EXPECT_FALSE(run.dir->exists("out.bin"));
}

// With no input, a prompt that waited for a key would abort with 255, so exit code 0 shows that
// neither question read one.
TEST(Quiet, BeforeTheReadSwitchEndsTheQuestionsWithoutAKey) {
    const SimRun run = run_sim({"-Q", "-R"}, "", dir_with_old_read_out());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, kOverwrite + "\n" + kCopy + "\n" + kReading + "\n\n\n");
    EXPECT_EQ(run.out, kReadOk);
    EXPECT_EQ(run.dir->read_file("ZELKOV.BIN"), run.dir->read_file("zelkov-sim.rom"));
}

// The overwrite question comes as the -R switch is read, before -Q.
TEST(Quiet, AfterTheReadSwitchStillLeavesTheOverwriteQuestion) {
    const SimRun declined = run_sim({"-R", "-Q"}, "", dir_with_old_read_out());
    EXPECT_EQ(declined.exit_code, 255);
    EXPECT_EQ(declined.err, kOverwrite + kPress);

    // One key is enough: by the time the read question is put, -Q has taken effect and only a
    // newline follows it.
    const SimRun agreed = run_sim({"-R", "-Q"}, "y", dir_with_old_read_out());
    EXPECT_EQ(agreed.exit_code, 0);
    EXPECT_EQ(agreed.err, kOverwrite + kPress + kConfirmed + kCopy + "\n" + kReading + "\n\n\n");
}

TEST(FatalExit, UnrecognisedMachineEndsWithCode2WithoutAKey) {
    const SimRun run = run_sim({"--board", "none", "-R:out.bin", "-Q"}, "y");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "Unrecognised machine!\n");
    EXPECT_EQ(run.err, "Program Ended");
    EXPECT_FALSE(run.dir->exists("out.bin"));
}

class NonFatalQuit : public ::testing::TestWithParam<std::string> {};

// End of input is nobody to answer: it quits as Q does.
TEST_P(NonFatalQuit, EndsWithTheCode) {
    // With -D the same failure asks instead of ending the run, even though -Q is given.
    const SimRun run = run_sim({"--board", "none", "-D", "-R:out.bin", "-Q"}, GetParam());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "Unrecognised machine!\n");
    EXPECT_EQ(run.err, "Q for Quit, any other to continue");
    EXPECT_FALSE(run.dir->exists("out.bin"));
}

INSTANTIATE_TEST_SUITE_P(Keys, NonFatalQuit, ::testing::Values("q", "Q", ""));

// On a machine nothing recognises, going on twice (machine, then flash)
// makes a dry run that reads whatever the BIOS area shows.
TEST(NonFatal, AnyOtherKeyGoesOn) {
    // Each character answers one question: x the machine's, the newline the flash's. Enter
    // therefore counts as any other key, whereas running out of input would quit.
    const SimRun run = run_sim({"--board", "none", "-D", "-R:out.bin", "-Q"}, "x\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "Unrecognised machine!\nUnknown flash type or no flash detected\n"
              "Going on with flash writes disabled, taking the chip for the AMD Am29F010\n" +
                  kReadOk);
    EXPECT_EQ(run.err,
              "Q for Quit, any other to continue\n"
              "No recognised flash detected.\n"
              "Q for Quit, any other to continue\n"
              "Copy whole of flash to file 'out.bin'\n"
              "Reading Flash: offset 0 - 1ffff, Page 0-0\n\n\n\n");
    EXPECT_EQ(run.dir->read_file("out.bin").size(), 0x20000u);
}

TEST(NonFatal, QuitAtTheSecondQuestion) {
    const SimRun run = run_sim({"--board", "none", "-D", "-R:out.bin", "-Q"}, "xq");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "Unrecognised machine!\nUnknown flash type or no flash detected\n");
    EXPECT_FALSE(run.dir->exists("out.bin"));
}

}  // namespace
