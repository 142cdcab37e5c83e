// zelkov-sim as a user meets it: its own refusals, its help, the flash file,
// which words reach the system, and the system's exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/chip.h"
#include "sim/flash_image.h"
#include "sim_run.h"

namespace {

// Runs the emulator through run_sim with a list of words and checks what a user can observe: the
// exit code, both output streams and the files left in the run's directory. Exit code 64 marks the
// launcher's own refusals, while codes such as 255 and 3 come from the system behind it. Tests
// that need a flash file in place beforehand put it in a shared TempDir and hand that to run_sim;
// the others look at the directory the run returns.
constexpr const char* kFlash = "zelkov-sim.rom";

// compare clamps the length to what text holds, so a text shorter than start gives false instead
// of throwing.
bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

TEST(Launcher, RefusalsExit64BeforeTheSystemStarts) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"--bogus", "-R"}, "unknown option '--bogus'"},
        {{"--board"}, "--board needs a value"},
        {{"--board=tandy"}, "unknown board 'tandy'"},
        {{"--chip", "am29f999"}, "unknown chip 'am29f999'"},
        {{"--window", "D000"}, "--window is a card's jumper"},
        {{"--board", "kvtr", "--window", "C000"}, "--window must be C800, D000 or D800"},
        {{"--fault", "melted"}, "--fault unknown fault 'melted'"},
        {{"--board=morva", "--fault=smi-locked"}, "--fault smi-locked applies only to"},
        {{"--fault", "jumper-off"}, "--fault jumper-off applies only to"},
        {{"--board", "morva", "--fault", "protect=0"}, "--fault protect: the i28f020 has no"},
        {{"--stats=yes"}, "--stats takes no value"},
        {{"--trace", "no/such/dir/trace.txt"}, "cannot write the trace file"},
    };
    for (const Case& c : cases) {
        const SimRun run = run_sim(c.args);
        const std::string where = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exit_code, 64) << where;
        // The reason is matched only as a prefix, so a message may go on with details such as the
        // list of valid names.
        EXPECT_TRUE(starts_with(run.err, "zelkov-sim: " + c.reason)) << where << ": " << run.err;
        // A single newline means the refusal is one line, with no usage text after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "") << where;
        // A refusal has to come before the flash file is created, or a mistyped command would
        // leave one behind.
        EXPECT_FALSE(run.dir->exists(kFlash)) << where;
    }
}

TEST(Launcher, HelpListsTheOptionsBoardsAndChips) {
    const SimRun run = run_sim({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(starts_with(run.out, "Usage: zelkov-sim [emulator options] [--] [system switches"));
    for (const sim::BoardInfo& board : sim::board_catalog()) {
        // The newline and two blanks in front and the blank behind tie the match to a list entry,
        // so a name inside running text or at the start of a longer name does not count.
        EXPECT_NE(run.out.find("\n  " + std::string(board.name) + " "), std::string::npos)
            << board.name;
    }
    for (const sim::ChipInfo& chip : sim::chip_catalog()) {
        EXPECT_NE(run.out.find("\n  " + std::string(chip.name) + " "), std::string::npos)
            << chip.name;
    }
    EXPECT_FALSE(run.dir->exists(kFlash));
}

// --version names the version the system's own first line shows.
TEST(Launcher, VersionIsTheSystemsOwn) {
    const SimRun version = run_sim({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    ASSERT_TRUE(starts_with(version.out, "zelkov-sim ")) << version.out;
    // 11 is the length of "zelkov-sim ", which the assertion above has made sure is there. For
    // "zelkov-sim 1.2\n" the newline is at 14, so 3 characters are taken: "1.2".
    const std::string number = version.out.substr(11, version.out.find('\n') - 11);
    const SimRun help = run_sim({"-H"});
    // The blank after the number keeps 1.2 from matching 1.25.
    EXPECT_NE((help.out + help.err).find("version " + number + " "), std::string::npos) << help.err;
    EXPECT_FALSE(version.dir->exists(kFlash));
}

// -H shows the system's help and touches no hardware.
TEST(Launcher, MissingFlashFileIsMadeFromTheChipsFactoryImage) {
    struct Case {
        std::vector<std::string> args;
        std::string file;
        uint32_t size;
    };
    // The expected size follows the chip, whether it comes with the board or from --chip, and
    // --flash changes only the file's name.
    const Case cases[] = {
        {{"-H"}, kFlash, 512 * 1024},
        {{"--board", "morva", "-H"}, kFlash, 256 * 1024},
        {{"--board=kvtr", "--chip=am29f040", "-H"}, kFlash, 512 * 1024},
        {{"--flash=mine.rom", "--board=pellion", "-H"}, "mine.rom", 128 * 1024},
    };
    for (const Case& c : cases) {
        const SimRun run = run_sim(c.args);
        EXPECT_EQ(run.exit_code, 255) << run.err;
        EXPECT_EQ(run.dir->read_file(c.file), sim::factory_image(c.size))
            << ::testing::PrintToString(c.args);
    }
}

TEST(Launcher, ExistingFlashFileIsKept) {
    auto dir = std::make_shared<TempDir>();
    std::vector<uint8_t> bytes(512 * 1024, 0x5A);
    // One odd byte in a uniform fill also reveals contents that were shifted or refilled.
    bytes[0x12345] = 0x01;
    dir->write_file(kFlash, bytes);
    const SimRun run = run_sim({"-H"}, "", dir);
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(dir->read_file(kFlash), bytes);
}

TEST(Launcher, FlashFileOfAnotherSizeIsRefused) {
    auto dir = std::make_shared<TempDir>();
    const std::vector<uint8_t> bytes(128 * 1024, 0xFF);
    dir->write_file(kFlash, bytes);
    const SimRun run = run_sim({"-H"}, "", dir);  // the quarl's am29f040 holds 512 KB
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_TRUE(starts_with(run.err, "zelkov-sim: ")) << run.err;
    EXPECT_NE(run.err.find(kFlash), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The refused file must keep its 128 KB, neither padded to the chip's size nor replaced by a
    // factory image.
    EXPECT_EQ(dir->read_file(kFlash), bytes);
}

TEST(Launcher, WordsAfterTheEmulatorsGoToTheSystemUnchanged) {
    // "--" ends the emulator's options: the system sees --board and refuses it.
    const SimRun dashes = run_sim({"--", "--board"});
    // Code 3 is the system's; 64 would mean the launcher had judged the word itself.
    EXPECT_EQ(dashes.exit_code, 3);
    EXPECT_NE(dashes.err.find("Invalid Parameter '--board'"), std::string::npos) << dashes.err;

    // The first word that is not the emulator's ends them too: -H2 runs
    // before the system would reach --bogus.
    const SimRun help = run_sim({"--board=none", "-H2", "--bogus"});
    EXPECT_EQ(help.exit_code, 255) << help.err;
    EXPECT_NE(help.err.find("Advanced options:"), std::string::npos) << help.err;

    // argv[0] is the launcher's own.
    const SimRun usage = run_sim({"-H"});
    EXPECT_NE(usage.err.find(std::string("Usage:  ") + ZELKOV_SIM_PATH + " [switches]"),
              std::string::npos)
        << usage.err;
}

TEST(Launcher, SystemsExitCodePassesThrough) {
    // An exit status keeps only the low 8 bits, so -1 arrives as 255.
    EXPECT_EQ(run_sim({"-H"}).exit_code, 255);  // the system's -1
    EXPECT_EQ(run_sim({"-E"}).exit_code, 3);
}

TEST(Launcher, StatsOnStandardErrorAtTheEnd) {
    // --stats has to come first, since -H ends the emulator's options.
    const SimRun run = run_sim({"--stats", "-H"});
    EXPECT_EQ(run.exit_code, 255);
    const size_t at = run.err.find("zelkov-sim: emulated time ");
    ASSERT_NE(at, std::string::npos) << run.err;
    // Searching from the position found above requires the port count to follow the emulated time.
    EXPECT_NE(run.err.find(" port accesses, ", at), std::string::npos);
}

}  // namespace
