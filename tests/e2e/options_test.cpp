// The command line as a user meets it: every refused switch with its exact
// message and exit code 3, and the two help screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim_run.h"

namespace {

// The three spaces at the end are part of the expected text. The title reaches the tests through
// usage_screen(), whose result is compared byte for byte, so trimming them would break each test
// that expects that screen.
const std::string kTitle = "zelkov BIOS flash utility   version 1.0   22 Dec 2026   ";

// Builds the whole plain help screen, title line included. Three tests share it: a refused word
// with no switch prefix, a missing default image, and the plain help switches. A change to the
// program's help text is therefore made here once.
std::string usage_screen() {
    // ZELKOV_SIM_PATH has to be a string literal macro, since it is joined to its neighbours by
    // literal concatenation. It must also spell the path exactly as the program prints its own
    // name, or the usage line will not match.
    return kTitle + "\nUsage:  " ZELKOV_SIM_PATH
                    " [switches]\n\n"
                    "Where switches, where present, begin with '-' or '/' and case\n"
                    " is not significant. Any of the following are allowed.\n\n"
                    " -B             - Both Write and verify\n"
                    " -C             - compares rather than programs flash\n"
                    " -F:<filename>  - overrides default source filename of 'ZELKOV.BIN'\n"
                    " -H or -?       - Displays this message\n"
                    " -O:<offset>    - Offset in flash of where to overlay image\n"
                    " -Q             - Quiet, Do not prompt for confirmation\n"
                    " -R             - copies flash to 'ZELKOV.BIN'\n"
                    " -R:<filename>  - copies flash to <filename>\n"
                    "\n"
                    "\n"
                    " -H2            - Displays advanced options\n";
}

// Unlike usage_screen(), this screen has no title: it starts with an empty line. It is the
// complete expected error output, so column spacing and the final newline count too.
const std::string kAdvancedScreen =
    "\n"
    "Advanced options:\n"
    "\n"
    " -A             - Use alternate (OLD) Quarl Flash port addresses\n"
    " -B:n           - Write all but sector n, verify all but sector n,\n"
    "                  Write sector n, verify sector n\n"
    " -M:n           - Mask all writes except to sector n\n"
    " -P             - Program Card Based Flash at address D0000\n"
    " -P:xx          - Program Card Based Flash at address xx000\n"
    " -KVTR          - Enable KVTR card for Flash Writing\n"
    " -V             - Verbose messages (all categories)\n"
    " -V:n           - Verbose messages integer n is sum of:\n"
    "                  1  - File handling messages\n"
    "                  2  - Flash handling messages\n"
    "                  4  - Machine detection messages\n"
    "                  8  - Memory handling messages\n"
    "                  16 - Checksumming messages\n"
    " -X:n           - Exclude writes to sector n\n"
    " -<decimal>     - Number of retries (default = 0)\n"
    " -!             - Display Banner on completion\n"
    " -!!            - As above and pause on Fail\n"
    " -!!!           - As above and pause on Pass\n";

// One refused command line: the switches as passed to run_sim, and the whole of what must come out
// on the error stream, not just a part of it.
struct RefusedCase {
    std::vector<std::string> args;
    std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// RefusedCase. Without it a failing case would be shown as raw bytes instead of its switches.
void PrintTo(const RefusedCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) {
        *out << arg << ' ';
    }
}

class RefusedCommandLine : public ::testing::TestWithParam<RefusedCase> {};

// A run that is refused touches nothing: the emulator's flash file is made
// (the launcher's doing) but no output file appears.
TEST_P(RefusedCommandLine, EndsWithItsMessageAndExitCode3) {
    const RefusedCase& c = GetParam();
    // The directory is made here rather than left to run_sim, so that it can be filled before the
    // run and inspected after it.
    auto dir = std::make_shared<TempDir>();
    // Only the -F:folder case needs this, to have a directory where an image file is expected. It
    // is made for every case, which does the others no harm.
    std::filesystem::create_directory(dir->path() / "folder");
    const SimRun run = run_sim(c.args, "", dir);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    // ZELKOV.BIN is the name -R writes to when given none, so this catches a refused run that has
    // already begun to save the flash.
    EXPECT_FALSE(dir->exists("ZELKOV.BIN"));
}

// Messages quote the switch as typed, so '-m5' keeps its small letter. For -P:C7 the value becomes
// segment C700, which is below the lowest accepted, C800. A lone '-' or an unknown switch gets a
// one-line hint, while a word without a prefix, such as xyz, gets the full usage screen.
INSTANTIATE_TEST_SUITE_P(
    Switches, RefusedCommandLine,
    ::testing::Values(
        RefusedCase{{"-!!!!"}, "Invalid Banner Control Parameter '-!!!!'\n"},
        RefusedCase{{"-!x"}, "Invalid Banner Control Parameter '-!x'\n"},
        RefusedCase{{"-Bx"},
                    "Invalid syntax for Protect parameter '-Bx', should be '-M:<hexnumber>'\n"},
        RefusedCase{{"-F"},
                    "Invalid syntax for source filename '-F', should be '-F:<filename>'\n or "
                    "omitted for default filename 'ZELKOV.BIN'\n"},
        RefusedCase{{"-F:missing.bin"},
                    "missing.bin: No such file or directory\nCan't access file 'missing.bin'\n"},
        RefusedCase{{"-F:folder"}, "folder: Is a directory\nCan't access file 'folder'\n"},
        RefusedCase{{"-KVTRX"}, "Invalid syntax for KVTR enable flag\n"},
        RefusedCase{{"/K"}, "Invalid syntax for KVTR enable flag\n"},
        RefusedCase{{"-M"}, "Invalid syntax for Mask parameter '-M', should be '-M:<hexnumber>'\n"},
        RefusedCase{{"-m5"},
                    "Invalid syntax for Mask parameter '-m5', should be '-M:<hexnumber>'\n"},
        RefusedCase{{"-O1000"},
                    "Invalid syntax for offset parameter '-O1000', should be '-O:<hexnumber>'\n"},
        RefusedCase{{"-Px"},
                    "Invalid syntax for Prom Card parameter '-Px', should be '-P:<hexnumber>'\n"},
        RefusedCase{{"-P:C7"}, "Invalid hex address 'C700:0000', should be C800:0000 or above\n"},
        RefusedCase{{"-P:100000"},
                    "Invalid hex address '100000', should be eg. 'C8', 'C800' or 'C8000'\n"},
        RefusedCase{{"-Rx"},
                    "Invalid syntax for destination filename '-Rx', should be '-R:<filename>'\n or "
                    "'-R' for default filename 'ZELKOV.BIN'\n"},
        RefusedCase{{"-Vx"},
                    "Invalid syntax for verbose flag, should be '-V:<int>'\n or '-V' for full not "
                    "'-Vx'\n"},
        RefusedCase{{"-X"},
                    "Invalid syntax for exclude parameter '-X', should be '-X:<hexnumber>'\n"},
        RefusedCase{{"-"}, "Invalid Parameter '-'\n use -H or -? for help\n"},
        RefusedCase{{"-E"}, "Invalid Parameter '-E'\n use -H or -? for help\n"},
        // The first error ends the run: what follows it is never read.
        RefusedCase{{"-R:out.bin", "-Q", "-E", "-Bx"},
                    "Invalid Parameter '-E'\n use -H or -? for help\n"},
        RefusedCase{{"xyz"}, "Invalid Parameter 'xyz'\n" + usage_screen()}));

// With no switches the run is a programming run and wants the default image. The help screen
// follows the error here, whereas a missing file named with -F gets only its two lines.
TEST(DefaultImage, MissingForAProgrammingRunEndsWithTheErrorAndTheHelpScreen) {
    const SimRun run = run_sim({});
    EXPECT_EQ(run.exit_code, 3);
    // One sentence is split over two streams: the file name goes to standard output with no
    // newline, and the reason that completes it opens the error output.
    EXPECT_EQ(run.out, "Can't access file 'ZELKOV.BIN': ");
    EXPECT_EQ(run.err, "No such file or directory\n" + usage_screen());
}

// The flag chooses which of the two screens the switches must bring up: true for kAdvancedScreen,
// false for usage_screen().
struct HelpCase {
    std::vector<std::string> args;
    bool advanced;
};

void PrintTo(const HelpCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) {
        *out << arg << ' ';
    }
}

class Help : public ::testing::TestWithParam<HelpCase> {};

// Help goes to the error stream just as a refusal does, so the exit code, 255 against 3, is what
// tells the two apart.
TEST_P(Help, ShowsOneScreenAndExits255) {
    const HelpCase& c = GetParam();
    const SimRun run = run_sim(c.args);
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.err, c.advanced ? kAdvancedScreen : usage_screen());
    EXPECT_EQ(run.out, "");
}

// Only H2 with nothing after it, in either letter case and with either prefix, gives the advanced
// screen. Anything else starting with H falls back to the plain one: -H2x is expected to act like
// -Hx and -H.
INSTANTIATE_TEST_SUITE_P(Switches, Help,
                         ::testing::Values(HelpCase{{"-H"}, false}, HelpCase{{"-?"}, false},
                                           HelpCase{{"/h"}, false}, HelpCase{{"-Hx"}, false},
                                           HelpCase{{"-H2x"}, false}, HelpCase{{"-H2"}, true},
                                           HelpCase{{"-h2"}, true}, HelpCase{{"/H2"}, true},
                                           // Help ends the parse before a bad switch.
                                           HelpCase{{"-H2", "-E"}, true}));

}  // namespace
