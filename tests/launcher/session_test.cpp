// One run of the launcher, in process, with stand-ins for the system's entry:
// how each way of ending becomes an exit code, the flash file, the trace and
// the statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosted/hosted.h"
#include "launcher/sim_session.h"
#include "support/temp_dir.h"
#include "zelkov/platform.h"

namespace {

// Runs hosted::launch inside the test process with small entry functions in place of the real
// system, then checks the exit code, the captured console text and the files left in a temporary
// directory. The Session fixture redirects the console before each test, and its launch helper
// puts the program name and a flash path ahead of the test's words. The entry record_args leaves
// its arguments and a flag in two globals, so a test can tell whether the system was started and
// with what.
std::vector<std::string> seen_args;
bool entered = false;

int record_args(int argc, char** argv) {
    entered = true;
    seen_args.assign(argv, argv + argc);
    return 0;
}
// The exit code table expects 255 here, the low eight bits of -1.
int exit_minus_one(int, char**) {
    plat_exit(-1);
}
int exit_two(int, char**) {
    plat_exit(2);
}
int return_seven(int, char**) {
    return 7;
}
int halt(int, char**) {
    plat_halt();
}
int read_cr0(int, char**) {
    return static_cast<int>(plat_read_cr0());
}  // crashes under v86
int touch_ports(int, char**) {
    plat_outp(0x80, 0x12);
    plat_outp(0x80, 0x34);
    plat_inp(0x80);
    return 0;
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        hosted::capture_console(&out_, &err_);
        hosted::draw_screen_on_terminal(false);
        // seen_args is not cleared with it, so it means something only once record_args has been
        // entered in the same test.
        entered = false;
    }
    void TearDown() override { hosted::reset(); }

    int launch(std::vector<std::string> words, hosted::SystemEntry entry = record_args) {
        // The flash option goes in front because the first word that is not the emulator's ends
        // its options; put last, it could end up among the system's arguments.
        words.insert(words.begin(), {"zelkov-sim", "--flash", flash_});
        return hosted::launch(words, entry);
    }

    // Declared before flash_, whose initialiser uses it: members are built in declaration order.
    TempDir dir_;
    const std::string flash_ = dir_ / "flash.rom";
    std::string out_;
    std::string err_;
};

TEST_F(Session, EveryWayOfEndingHasItsExitCode) {
    struct Case {
        std::vector<std::string> words;
        hosted::SystemEntry entry;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {{}, exit_minus_one, 255, ""},
        {{}, exit_two, 2, ""},
        {{}, return_seven, 7, ""},
        {{}, halt, 70, "zelkov-sim: the machine is halted; switch it off and on again\n"},
        {{"--fault", "v86"}, read_cr0, 71, "zelkov-sim: the emulated machine crashed: "},
    };
    for (const Case& c : cases) {
        err_.clear();
        EXPECT_EQ(launch(c.words, c.entry), c.code) << c.err;
        EXPECT_EQ(err_.substr(0, c.err.size()), c.err);
        // An empty expected prefix matches whatever was printed, so this is the check that the
        // quiet endings really print nothing.
        EXPECT_EQ(c.err.empty(), err_.empty()) << err_;
    }
}

TEST_F(Session, SystemGetsTheWordsAfterTheEmulatorsWithTheLaunchersName) {
    EXPECT_EQ(launch({"--board=none", "--", "-R", "--x"}), 0);
    EXPECT_EQ(seen_args, (std::vector<std::string>{"zelkov-sim", "-R", "--x"}));
}

TEST_F(Session, MissingFlashFileStartsAsTheFactoryImage) {
    ASSERT_EQ(launch({}), 0);
    EXPECT_EQ(dir_.read_file("flash.rom"), sim::factory_image(512 * 1024));  // the am29f040

    // The helper already passes --flash and a second one is refused, so this run calls
    // hosted::launch directly.
    const std::string morva = dir_ / "morva.rom";
    ASSERT_EQ(
        hosted::launch(std::vector<std::string>{"zelkov-sim", "--board", "morva", "--flash", morva},
                       record_args),
        0);
    EXPECT_EQ(dir_.read_file("morva.rom"), sim::factory_image(256 * 1024));  // the i28f020
}

TEST_F(Session, FlashFileOfAnotherSizeIsRefusedUntouched) {
    dir_.write_file("flash.rom", std::string(1000, 'x'));
    EXPECT_EQ(launch({}), hosted::kExitUsage);
    EXPECT_FALSE(entered);
    EXPECT_EQ(err_.substr(0, 12), "zelkov-sim: ");
    EXPECT_EQ(dir_.read_text("flash.rom"), std::string(1000, 'x'));
}

TEST_F(Session, RefusedOptionStopsBeforeTheSystem) {
    EXPECT_EQ(launch({"--bogus"}), hosted::kExitUsage);
    EXPECT_EQ(err_, "zelkov-sim: unknown option '--bogus' (--help lists them)\n");
    EXPECT_FALSE(entered);
    EXPECT_FALSE(dir_.exists("flash.rom"));
}

TEST_F(Session, HelpShowsTheUsageOnly) {
    EXPECT_EQ(launch({"--help"}), 0);
    EXPECT_EQ(out_, hosted::sim_usage());
    EXPECT_EQ(err_, "");
    EXPECT_FALSE(entered);
    EXPECT_FALSE(dir_.exists("flash.rom"));
}

TEST_F(Session, TraceHasEveryEventOneALine) {
    ASSERT_EQ(launch({"--trace", dir_ / "trace.txt"}, touch_ports), 0);
    const std::string trace = dir_.read_text("trace.txt");
    EXPECT_NE(trace.find(" port-write 0x0080 w1 0x12\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" port-write 0x0080 w1 0x34\n"), std::string::npos);
    EXPECT_NE(trace.find(" port-read 0x0080 w1 0x"), std::string::npos);
    // Two writes and one read make three lines, so nothing else was traced. The value read is left
    // open above.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 3);
}

TEST_F(Session, TraceFileThatCannotBeWrittenIsRefused) {
    EXPECT_EQ(launch({"--trace", dir_ / "no/such/trace.txt"}), hosted::kExitUsage);
    EXPECT_EQ(err_.substr(0, 41), "zelkov-sim: cannot write the trace file '");
    EXPECT_FALSE(entered);
}

TEST_F(Session, StatsTellTheEmulatedTimeAndTheAccesses) {
    ASSERT_EQ(launch({"--stats"}, touch_ports), 0);
    // Three port accesses for 3 microseconds: one microsecond of emulated time each.
    EXPECT_NE(err_.find("zelkov-sim: emulated time 0.000003 s\n"), std::string::npos) << err_;
    EXPECT_NE(err_.find("zelkov-sim: 3 port accesses, "), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
}

}  // namespace
