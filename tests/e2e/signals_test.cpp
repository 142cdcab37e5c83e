// zelkov-sim under signals: a standard output or a trace whose reader has
// gone, messages waiting to go to a file, and the terminal on Ctrl-\ and
// Ctrl-Z.  Each run is spawned here, so that its streams and its terminal
// are what the case needs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_support.h"

extern char** environ;

namespace {

using std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(60);

// zelkov-sim with args in dir, with these standard streams and the default
// action for every signal the cases send; in a process group of its own, so
// that a stop stops it alone.
pid_t spawn_sim(std::vector<std::string> args, const TempDir& dir, int in, int out, int err) {
    const std::vector<std::string> command = sim_command();
    args.insert(args.begin(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGQUIT, SIGTSTP, SIGCONT}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    EXPECT_EQ(error, 0);
    return error == 0 ? pid : -1;
}

// waitpid, given up (and the run killed) after a minute.
int wait_for(pid_t pid, int options = 0) {
    const auto deadline = steady_clock::now() + kPatience;
    int status = 0;
    while (waitpid(pid, &status, options | WNOHANG) == 0) {
        if (steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "zelkov-sim did not get there within a minute; killed";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

int open_in(const TempDir& dir, const char* name, int flags) {
    const int fd = open((dir / name).c_str(), flags | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << name;
    return fd;
}

// A whole-chip program in dir (image.bin) with args before its switches,
// standard output a pipe and standard error err.txt; the pipe's read end.
int program_into_pipe(const TempDir& dir, std::vector<std::string> args, pid_t& pid) {
    dir.write_file("image.bin", changed(factory(kQuarl), 0, kQuarl.chip_size));
    int pipe_ends[2];
    EXPECT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int err = open_in(dir, "err.txt", O_WRONLY | O_CREAT | O_TRUNC);
    args.insert(args.end(), {"-F:image.bin", "-Q"});
    pid = spawn_sim(args, dir, in, pipe_ends[1], err);
    close(pipe_ends[1]);
    close(in);
    close(err);
    return pipe_ends[0];
}

// The run's exit code; a failure when a signal ended it.
int exit_code(pid_t pid) {
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A whole-chip program with standard output a pipe that no one reads: the
// output is dropped, the chip is programmed to its end, the run ends with
// its own code and says what was lost.
TEST(BrokenPipe, ConsoleOutputIsDroppedAndTheRunGoesToItsEnd) {
    TempDir dir;
    pid_t pid;
    close(program_into_pipe(dir, {}, pid));
    EXPECT_EQ(exit_code(pid), 0);
    EXPECT_TRUE(dir.read_text("err.txt").ends_with(
        "zelkov-sim: zelkov's output to standard output was lost: it could not be written "
        "(Broken pipe)\n"))
        << dir.read_text("err.txt");
    EXPECT_EQ(dir.read_file("zelkov-sim.rom"), dir.read_file("image.bin"));
}

// A trace on standard output whose reader stops after a few bytes (| head):
// the chip is still programmed to its end; the lost trace makes it 74.
TEST(BrokenPipe, TraceWhoseReaderGoesEndsTheRunWith74) {
    TempDir dir;
    pid_t pid;
    const int reader = program_into_pipe(dir, {"--trace", "/dev/stdout"}, pid);
    char head[10];
    EXPECT_EQ(read(reader, head, sizeof head), static_cast<ssize_t>(sizeof head));
    close(reader);
    EXPECT_EQ(exit_code(pid), 74);
    EXPECT_NE(dir.read_text("err.txt").find(
                  "zelkov-sim: cannot write the trace file '/dev/stdout': Broken pipe\n"),
              std::string::npos)
        << dir.read_text("err.txt");
    EXPECT_EQ(dir.read_file("zelkov-sim.rom"), dir.read_file("image.bin"));
}

// Runs killed while they make a missing flash file, at moments spread over
// their start: none leaves a half-made file; the flash file is there whole,
// or not at all.
TEST(Killed, WhileMakingTheFlashFileLeavesNothingHalfMade) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    for (int round = 0; round < 150; ++round) {
        TempDir dir;
        const pid_t pid = spawn_sim({"-H"}, dir, null, null, null);
        std::this_thread::sleep_for(std::chrono::microseconds(60 * round));
        kill(pid, SIGTERM);
        wait_for(pid);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name, "zelkov-sim.rom") << round;
            EXPECT_EQ(dir.read_file(name), factory(kQuarl)) << round;
        }
    }
    close(null);
}

// What a run killed outright (SIGKILL) left half made is removed by the next
// run on that flash file, once it is sure no run holds it or is still
// writing it; anything else of a like name stays.
TEST(Killed, OutrightItsHalfMadeFlashFileIsRemovedByTheNextRun) {
    auto dir = std::make_shared<TempDir>();
    const std::vector<uint8_t> half(1000, 0xFF);
    for (const char* name : {"zelkov-sim.rom.zelkov-sim-Ab12Cd", "zelkov-sim.rom.zelkov-sim-HELD00",
                             "zelkov-sim.rom.zelkov-sim-long123", "zelkov-sim.rom.backup",
                             "other.rom.zelkov-sim-Ab12Cd"}) {
        dir->write_file(name, half);
        std::filesystem::last_write_time(
            *dir / name, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    }
    dir->write_file("zelkov-sim.rom.zelkov-sim-just00", half);
    const int held =
        open((*dir / "zelkov-sim.rom.zelkov-sim-HELD00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const SimRun run = run_sim({"-Q", "-R:copy.bin"}, "", dir);
    close(held);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(dir->exists("zelkov-sim.rom.zelkov-sim-Ab12Cd"));
    for (const char* name : {"zelkov-sim.rom.zelkov-sim-HELD00", "zelkov-sim.rom.zelkov-sim-just00",
                             "zelkov-sim.rom.zelkov-sim-long123", "zelkov-sim.rom.backup",
                             "other.rom.zelkov-sim-Ab12Cd"}) {
        EXPECT_EQ(dir->read_file(name), half) << name;
    }
}

// What a run in dir writes to one file that is both its standard output and
// its standard error; stdin /dev/null.
std::string both_streams_into_file(const std::vector<std::string>& args, const TempDir& dir) {
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open_in(dir, "both.txt", O_WRONLY | O_CREAT | O_TRUNC);
    const pid_t pid = spawn_sim(args, dir, in, out, out);
    close(in);
    close(out);
    EXPECT_EQ(exit_code(pid), 0);
    return dir.read_text("both.txt");
}

// Messages to a file go out in stretches, but the two streams in one file
// keep the order of a terminal, where every message goes out at once.
TEST(OneFile, BothStreamsKeepTheOrderATerminalShows) {
    TempDir dir;
    dir.write_file("image.bin", changed(factory(kQuarl), 0, kQuarl.chip_size));
    const std::vector<std::string> args = {"-F:image.bin", "-B", "-Q"};
    const std::string in_file = both_streams_into_file(args, dir);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    struct termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dir.write_file("zelkov-sim.rom", factory(kQuarl));
    const pid_t pid = spawn_sim(args, dir, in, slave, slave);
    close(in);
    close(slave);
    std::string on_terminal;
    char chunk[4096];
    for (ssize_t got; (got = read(master, chunk, sizeof chunk)) > 0;) {
        on_terminal.append(chunk, static_cast<size_t>(got));
    }
    close(master);
    EXPECT_EQ(exit_code(pid), 0);
    EXPECT_EQ(in_file, on_terminal);
    EXPECT_NE(in_file.find("Verifying"), std::string::npos) << in_file;
}

// A run ended by SIGTERM while its messages to a file wait puts them out
// first: the file holds what the run had said, whole, as far as it got.
TEST(Killed, ByASignalItsWaitingMessagesAreWrittenFirst) {
    TempDir dir;
    const std::vector<uint8_t> image = changed(factory(kMorva), 0, kMorva.chip_size);
    dir.write_file("image.bin", image);
    const std::vector<std::string> args = {"--board", "morva", "-F:image.bin", "-B", "-Q"};
    const std::string whole = both_streams_into_file(args, dir);
    for (int round = 0; round < 5; ++round) {
        dir.write_file("zelkov-sim.rom", factory(kMorva));
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = open_in(dir, "both.txt", O_WRONLY | O_CREAT | O_TRUNC);
        const pid_t pid = spawn_sim(args, dir, in, out, out);
        close(in);
        close(out);
        // The first byte holds the image once its progress line was made.
        const auto deadline = steady_clock::now() + kPatience;
        while (dir.read_file("zelkov-sim.rom")[0] != image[0] && steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(pid, SIGTERM);
        const int status = wait_for(pid);
        const std::string said = dir.read_text("both.txt");
        EXPECT_TRUE(whole.starts_with(said)) << said;
        if (WIFSIGNALED(status)) {
            EXPECT_NE(said.find("00000: Programming"), std::string::npos) << said;
            return;
        }
    }
    GTEST_SKIP() << "every run ended before the signal came";
}

// The terminal a run stands at, as a user's: a pseudo-terminal.
class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave_, 0);
        // SIGQUIT dumps no core here.
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
    }
    void TearDown() override {
        close(slave_);
        close(master_);
    }

    tcflag_t modes() const {
        struct termios settings;
        tcgetattr(slave_, &settings);
        return settings.c_lflag & (ECHO | ICANON);
    }
    // False after a minute without.
    bool wait_for_modes(tcflag_t wanted) const {
        const auto deadline = steady_clock::now() + kPatience;
        while (modes() != wanted) {
            if (steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    TempDir dir_;
};

// At the confirmation prompt the terminal is raw (no echo, no lines).  Ctrl-Z
// puts it back while the run is stopped and takes raw mode again when it
// continues; Ctrl-\ puts it back as the run ends.
TEST_F(Terminal, StopAndQuitPutItBack) {
    dir_.write_file("image.bin", changed(factory(kQuarl), 0, 0x100));
    const int out = open_in(dir_, "out.txt", O_WRONLY | O_CREAT | O_TRUNC);
    const pid_t pid = spawn_sim({"-F:image.bin"}, dir_, slave_, out, out);
    close(out);
    ASSERT_TRUE(wait_for_modes(0)) << "the run never asked: " << dir_.read_text("out.txt");

    kill(pid, SIGTSTP);
    const int stopped = wait_for(pid, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(stopped));
    EXPECT_EQ(modes(), ECHO | ICANON);

    kill(pid, SIGCONT);
    EXPECT_TRUE(wait_for_modes(0)) << "raw mode not taken back";

    kill(pid, SIGQUIT);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << status;
    EXPECT_EQ(modes(), ECHO | ICANON);
    EXPECT_EQ(dir_.read_file("zelkov-sim.rom"), factory(kQuarl));
}

}  // namespace
