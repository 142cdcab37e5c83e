// zelkov-sim under faults and misuse: a chip that never answers, two runs on
// one flash file, a full file system, a trace that cannot be written, output
// files that would block, and command lines DOS could never pass.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_support.h"

namespace {

constexpr const char* kFlash = "zelkov-sim.rom";

// The emulated time --stats reports, in seconds.
double emulated_seconds(const SimRun& run) {
    const std::string label = "zelkov-sim: emulated time ";
    const size_t at = run.err.find(label);
    return at == std::string::npos ? -1 : std::strtod(run.err.c_str() + at + label.size(), nullptr);
}

struct StuckCase {
    std::string name;
    std::vector<std::string> fault;
    std::vector<std::string> switches;
    std::vector<std::string> lines;  // on standard output, in order
    double min_seconds;              // emulated
    double max_seconds;
    bool programmed;  // the image reached the flash, but for byte 0x100
};

void PrintTo(const StuckCase& c, std::ostream* out) {
    *out << c.name;
}

class StuckChip : public ::testing::TestWithParam<StuckCase> {};

// Polling gives the chip up after twice its worst case, resets it and takes
// the usual timeout path.
TEST_P(StuckChip, RunEndsFailedInBoundedTime) {
    const StuckCase& c = GetParam();
    const std::vector<uint8_t> chip = factory(kQuarl);
    const std::vector<uint8_t> image = changed(chip, 0, 0x200);
    auto dir = std::make_shared<TempDir>();
    dir->write_file("image.bin", image);
    const SimRun run = run_sim(
        with(with({"--stats", "--fault"}, c.fault), with({"-F:image.bin", "-Q"}, c.switches)), "",
        dir);

    EXPECT_EQ(run.exit_code, 0) << run.err;
    size_t from = 0;
    for (const std::string& line : c.lines) {
        const size_t at = run.out.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << " in:\n" << run.out;
        from = at + line.size();
    }
    EXPECT_TRUE(run.out.ends_with("\nPrograming Failed!\n\n")) << run.out;
    const double seconds = emulated_seconds(run);
    EXPECT_GE(seconds, c.min_seconds) << run.err;
    EXPECT_LE(seconds, c.max_seconds) << run.err;
    std::vector<uint8_t> expected = chip;
    if (c.programmed) {
        expected = overlaid(chip, 0, image);
        expected[0x100] = 0xFF;
    }
    EXPECT_EQ(chip_after(run), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StuckChip,
    ::testing::Values(StuckCase{"program",
                                {"stuck=100"},
                                {},
                                {"00100: Programming Failed due to timeout, Read "},
                                0,
                                10,
                                true},
                      // Each attempt waits 16 s for a sector the chip gives 8 s at most.
                      StuckCase{"erase_with_retries",
                                {"erase-stuck=100"},
                                {"-2"},
                                {"00000: Erase Failed due to timeout, Read ",
                                 "00000: Erase Failed due to timeout, Read ", ", Retry 1\n",
                                 "00000: Erase Failed due to timeout, Read ", ", Retry 2\n",
                                 "Retry Limit exceeded, aborting...\n"},
                                48,
                                50,
                                false}),
    [](const auto& info) { return info.param.name; });

// --max-time stops a run at that moment of emulated time, whatever zelkov
// is doing: here retrying an erase that would take 48 s.
TEST(MaxTime, StopsTheRunThereWithCode76) {
    auto dir = std::make_shared<TempDir>();
    dir->write_file("image.bin", changed(factory(kQuarl), 0, 0x200));
    const SimRun run = run_sim(
        {"--max-time", "5.5", "--stats", "--fault", "erase-stuck=100", "-F:image.bin", "-Q", "-2"},
        "", dir);
    EXPECT_EQ(run.exit_code, 76) << run.err;
    EXPECT_NE(run.err.find("zelkov-sim: the run reached --max-time, 5.500000 s of emulated time, "
                           "and was stopped there\n"),
              std::string::npos)
        << run.err;
    EXPECT_GE(emulated_seconds(run), 5.5) << run.err;
    EXPECT_LT(emulated_seconds(run), 5.51) << run.err;
    EXPECT_EQ(run.out.find("Completed OK!"), std::string::npos) << run.out;
}

// A run of zelkov-sim left waiting at its confirmation prompt, with the
// flash file and its trace held, until it is answered.
class WaitingRun {
public:
    WaitingRun(const TempDir& dir, std::vector<std::string> args) {
        int in[2];
        int err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "a.out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
        args.insert(args.begin(), ZELKOV_SIM_PATH);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(err[1]);
        keys_ = in[1];
        err_ = err[0];
        if (error != 0) {
            pid_ = -1;
            throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(error));
        }
    }
    ~WaitingRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(keys_);
        close(err_);
    }

    // Standard error until it holds `text`; false after a minute without.
    bool wait_for(const std::string& text) {
        while (err_text_.find(text) == std::string::npos) {
            if (!read_more()) {
                return false;
            }
        }
        return true;
    }

    // Answers the prompt; the run's exit code.
    int answer(const std::string& keys) {
        EXPECT_EQ(write(keys_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        close(keys_);
        keys_ = -1;
        while (read_more()) {
        }
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // False at the end of standard error, or after a minute without a byte.
    bool read_more() {
        struct pollfd fd = {err_, POLLIN, 0};
        char buffer[4096];
        if (poll(&fd, 1, 60000) <= 0) {
            return false;
        }
        const ssize_t n = read(err_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        err_text_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int keys_ = -1;
    int err_ = -1;
    std::string err_text_;
};

// While one run holds the flash file and its trace, every other run that
// names either of them, in any role, is refused at once and leaves no file.
TEST(TwoRuns, SecondIsRefusedAndTheFirstEndsExact) {
    auto dir = std::make_shared<TempDir>();
    const std::vector<uint8_t> chip = factory(kPellion);
    const std::vector<uint8_t> image = changed(chip, 0, 0x200);
    dir->write_file("image.bin", image);
    WaitingRun first(*dir, {"--board", "pellion", "--trace", "trace.txt", "-F:image.bin"});
    ASSERT_TRUE(first.wait_for("continue..")) << "the first run never asked";

    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"--board", "pellion", "-Q", "-R:copy.bin"},
         "the flash file 'zelkov-sim.rom' is in use by another run"},
        {{"--board", "pellion", "--flash", "trace.txt", "-H"},
         "the flash file 'trace.txt' is in use by another run"},
        {{"--board", "pellion", "--flash", "b.rom", "--trace", "trace.txt", "-H"},
         "the trace file 'trace.txt' is in use by another run"},
        {{"--board", "pellion", "--flash", "b.rom", "--trace", kFlash, "-H"},
         "the trace file 'zelkov-sim.rom' is in use by another run"},
    };
    for (const Case& c : cases) {
        const SimRun second = run_sim(c.args, "", dir);
        const std::string where = ::testing::PrintToString(c.args);
        EXPECT_EQ(second.exit_code, 64) << where;
        EXPECT_EQ(second.err, "zelkov-sim: " + c.reason + "\n") << where;
        EXPECT_EQ(second.out, "") << where;
    }
    EXPECT_FALSE(dir->exists("copy.bin"));
    EXPECT_FALSE(dir->exists("b.rom"));

    EXPECT_EQ(first.answer("y"), 0);
    EXPECT_TRUE(dir->read_text("a.out").ends_with("Programing Completed OK!\n\n"));
    EXPECT_EQ(dir->read_file(kFlash), overlaid(chip, 0, image));
    EXPECT_TRUE(dir->read_text("trace.txt").starts_with("0.0000"));
}

// What another run holds (its flash file, its trace), and this run's own
// trace, are never written as zelkov's output: the open is refused with the
// system's words, the run takes its failure path, and the files keep what
// their own runs put there.
TEST(TwoRuns, OutputHeldByAnotherRunIsRefused) {
    auto dir = std::make_shared<TempDir>();
    const std::vector<uint8_t> chip = factory(kPellion);
    const std::vector<uint8_t> image = changed(chip, 0, 0x200);
    dir->write_file("image.bin", image);
    WaitingRun first(
        *dir, {"--board", "pellion", "--flash", "F.rom", "--trace", "trace.txt", "-F:image.bin"});
    ASSERT_TRUE(first.wait_for("continue..")) << "the first run never asked";

    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{"--board", "pellion", "--flash", "G.rom", "-Q", "-R:F.rom"}, "F.rom"},
        {{"--board", "pellion", "--flash", "G.rom", "-Q", "-R:trace.txt"}, "trace.txt"},
        {{"--board", "pellion", "--flash", "G.rom", "--trace", "own.txt", "-Q", "-R:own.txt"},
         "own.txt"},
    };
    for (const Case& c : cases) {
        const SimRun second = run_sim(c.args, "", dir);
        const std::string where = ::testing::PrintToString(c.args);
        EXPECT_EQ(second.exit_code, 0) << where << second.err;
        EXPECT_NE(second.err.find("\n" + c.output + ": Permission denied\n"), std::string::npos)
            << where << second.err;
        EXPECT_TRUE(second.out.ends_with("Read Failed!\n\n")) << where << second.out;
    }
    EXPECT_EQ(dir->read_file("F.rom"), chip);
    EXPECT_TRUE(dir->read_text("own.txt").starts_with("0.0000"));

    EXPECT_EQ(first.answer("y"), 0);
    EXPECT_TRUE(dir->read_text("a.out").ends_with("Programing Completed OK!\n\n"));
    EXPECT_EQ(dir->read_file("F.rom"), overlaid(chip, 0, image));
    EXPECT_TRUE(dir->read_text("trace.txt").starts_with("0.0000"));
}

// Runs that start together on a flash file not made yet: one makes it whole,
// each of the others reads it or is refused as the file is in use, and none
// ever finds it empty.
TEST(TwoRuns, StartingTogetherOnANewFlashFileNeverSeeItEmpty) {
    for (int round = 0; round < 4; ++round) {
        auto dir = std::make_shared<TempDir>();
        std::vector<SimRun> runs(6);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < runs.size(); ++i) {
            threads.emplace_back([&runs, &dir, i] {
                runs[i] = run_sim({"-Q", "-R:copy" + std::to_string(i) + ".bin"}, "", dir);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            const SimRun& run = runs[i];
            if (run.exit_code == 0) {
                EXPECT_TRUE(run.out.ends_with("Read Completed OK!\n\n")) << run.out;
                EXPECT_EQ(dir->read_file("copy" + std::to_string(i) + ".bin"), factory(kQuarl));
            } else {
                EXPECT_EQ(run.exit_code, 64) << run.err;
                EXPECT_EQ(run.err,
                          "zelkov-sim: the flash file 'zelkov-sim.rom' is in use by "
                          "another run\n");
            }
        }
        EXPECT_EQ(dir->read_file(kFlash), factory(kQuarl));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir->path()),
                                std::filesystem::directory_iterator()),
                  1 + std::count_if(runs.begin(), runs.end(),
                                    [](const SimRun& run) { return run.exit_code == 0; }));
    }
}

// A trace over the flash file, under its own name or another, would wipe
// the chip: refused, and the file is left exactly as it was.
TEST(Trace, NamingTheFlashFileIsRefused) {
    auto dir = std::make_shared<TempDir>();
    ASSERT_EQ(run_sim({"-H"}, "", dir).exit_code, 255);
    std::filesystem::create_hard_link(*dir / kFlash, *dir / "hard.rom");
    std::filesystem::create_symlink(kFlash, *dir / "soft.rom");
    for (const char* name : {kFlash, "hard.rom", "soft.rom"}) {
        const SimRun run = run_sim({"--trace", name, "-Q", "-R:copy.bin"}, "", dir);
        EXPECT_EQ(run.exit_code, 64) << name;
        EXPECT_EQ(run.err, "zelkov-sim: the trace file '" + std::string(name) +
                               "' is the flash file 'zelkov-sim.rom'\n");
        EXPECT_EQ(dir->read_file(kFlash), factory(kQuarl)) << name;
    }
    // Not there yet: neither file is left behind.
    const SimRun fresh = run_sim({"--flash", "new.rom", "--trace", "new.rom", "-H"});
    EXPECT_EQ(fresh.exit_code, 64);
    EXPECT_FALSE(fresh.dir->exists("new.rom"));
}

// A trace is written over nothing but an empty file or an earlier trace:
// the image it would wipe is refused before zelkov starts, unchanged.
TEST(Trace, OverAFileThatHoldsSomethingElseIsRefused) {
    auto dir = std::make_shared<TempDir>();
    const std::vector<uint8_t> image = changed(factory(kQuarl), 0, 0x200);
    dir->write_file("image.bin", image);
    const SimRun refused = run_sim({"--trace", "image.bin", "-C", "-F:image.bin"}, "", dir);
    EXPECT_EQ(refused.exit_code, 64);
    EXPECT_EQ(refused.err,
              "zelkov-sim: the trace file 'image.bin' holds something else: a trace goes only "
              "into a new or empty file, or over an earlier trace\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(dir->read_file("image.bin"), image);

    // Empty, then holding the first run's trace.
    dir->write_file("trace.txt", std::vector<uint8_t>{});
    for (int round = 0; round < 2; ++round) {
        const SimRun run = run_sim({"--trace", "trace.txt", "-Q", "-R:copy.bin"}, "", dir);
        EXPECT_EQ(run.exit_code, 0) << round << run.err;
        EXPECT_TRUE(dir->read_text("trace.txt").starts_with("0.")) << round;
    }
}

// A file system with no room left: a small tmpfs, full.
class FullFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(mount_point_);
        if (mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                         << "; it needs root)";
        }
        mounted_ = true;
        dir_.write_file("full/allocated.rom", factory(kQuarl));
        const int sparse = open(file("sparse.rom").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(sparse, 0);
        ASSERT_EQ(ftruncate(sparse, kQuarl.chip_size), 0);
        close(sparse);
        const int filler = open(file("filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(filler, 0);
        const std::vector<char> block(4096, 'x');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        close(filler);
    }
    void TearDown() override {
        if (mounted_) {
            umount2(mount_point_.c_str(), MNT_DETACH);
        }
    }
    std::string file(const std::string& name) const { return mount_point_ + "/" + name; }

    TempDir dir_;
    const std::string mount_point_ = dir_ / "full";
    bool mounted_ = false;
};

// A flash file is refused before zelkov starts, and no file is changed or
// left half made.
TEST_F(FullFileSystem, FlashFileWithoutRoomIsRefused) {
    struct Case {
        std::string name;
        bool exists;
    };
    for (const Case& c : {Case{"missing.rom", false}, Case{"sparse.rom", true}}) {
        const SimRun run = run_sim({"--flash", file(c.name), "-Q", "-R:copy.bin"});
        EXPECT_EQ(run.exit_code, 64) << c.name;
        EXPECT_EQ(run.err, "zelkov-sim: cannot reserve room for the flash file '" + file(c.name) +
                               "': No space left on device\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::filesystem::exists(file(c.name)), c.exists) << c.name;
    }
    EXPECT_EQ(std::filesystem::file_size(file("sparse.rom")), kQuarl.chip_size);

    // A trace there is told at the end, and the run ends 74.
    const SimRun traced = run_sim({"--trace", file("trace.txt"), "-Q", "-R:copy.bin"});
    EXPECT_EQ(traced.exit_code, 74);
    EXPECT_TRUE(traced.err.ends_with("zelkov-sim: cannot write the trace file '" +
                                     file("trace.txt") + "': No space left on device\n"))
        << traced.err;

    // One whose blocks are all there needs no more room.
    const SimRun run = run_sim({"--flash", file("allocated.rom"), "-Q", "-R:copy.bin"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.dir->read_file("copy.bin"), factory(kQuarl));
}

// A trace that cannot be written is told at the end; a run that would
// have ended 0 ends 74, another keeps its own code.
TEST(Trace, WriteFailureIsReported) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string last_line;
    };
    const Case cases[] = {
        {{"--trace", "/dev/full", "-Q", "-R:copy.bin"}, 74, "Read Completed OK!\n"},
        {{"--trace", "/dev/full", "--fault", "absent", "-Q", "-R:copy.bin"}, 2, ""},
    };
    for (const Case& c : cases) {
        const SimRun run = run_sim(c.args);
        const std::string where = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exit_code, c.code) << where << run.err;
        EXPECT_TRUE(run.err.ends_with(
            "zelkov-sim: cannot write the trace file '/dev/full': No space left on device\n"))
            << where << run.err;
        EXPECT_NE(run.out.find(c.last_line), std::string::npos) << where << run.out;
    }
}

// Each line of a filtered trace is of a chosen kind, and each chosen class
// that the run touched is there.
TEST(Trace, FilterKeepsOnlyTheChosenClasses) {
    struct Case {
        std::string filter;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {
        {"flash-writes", {"flash-write"}},
        {"ports,cpu", {"port-read", "port-write", "cr0", "wbinvd", "if"}},
        {"config,window", {"config-read", "config-write", "window-write"}},
    };
    const std::vector<uint8_t> image = changed(factory(kPellion), 0x1C000, 0x100);
    for (const Case& c : cases) {
        auto dir = std::make_shared<TempDir>();
        dir->write_file("image.bin", image);
        const SimRun run = run_sim({"--board", "pellion", "--trace", "trace.txt", "--trace-filter",
                                    c.filter, "-F:image.bin", "-O:1C000", "-Q"},
                                   "", dir);
        ASSERT_EQ(run.exit_code, 0) << c.filter << run.err;
        std::set<std::string> seen;
        std::istringstream lines(dir->read_text("trace.txt"));
        for (std::string time, kind, rest; lines >> time >> kind && std::getline(lines, rest);) {
            seen.insert(kind);
        }
        EXPECT_EQ(seen, std::set<std::string>(c.kinds.begin(), c.kinds.end())) << c.filter;
    }
}

// DOS passes at most 126 characters of switches, joined by blanks: a
// longer line is refused before zelkov starts, however many words it has.
TEST(CommandLine, LongerThanDosPassesIsRefused) {
    std::vector<std::string> many(65536, "-Q");
    many.insert(many.begin(), "-N");
    struct Case {
        std::string name;
        std::vector<std::string> switches;
        size_t length;  // 0: zelkov gets it
    };
    const Case cases[] = {
        {"126", {"-F:" + std::string(123, 'x')}, 0},
        {"127", {"-F:" + std::string(124, 'x')}, 127},
        {"127 in two words", {"-Q", "-F:" + std::string(121, 'x')}, 127},
        {"65537 words", many, 196610},
    };
    for (const Case& c : cases) {
        const SimRun run = run_sim(c.switches);
        if (c.length == 0) {
            EXPECT_NE(run.exit_code, 64) << c.name;
            EXPECT_EQ(run.err.find("zelkov-sim: "), std::string::npos) << c.name << run.err;
            continue;
        }
        EXPECT_EQ(run.exit_code, 64) << c.name;
        EXPECT_EQ(run.err, "zelkov-sim: the zelkov switches come to " + std::to_string(c.length) +
                               " characters; a DOS command line holds at most 126\n")
            << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_FALSE(run.dir->exists(kFlash)) << c.name;
    }
}

// The system's sizes are 32 bits: an image of 4 GB or more is refused as an
// image file that cannot be used, and nothing is programmed, where its
// size would have wrapped to its first 512 KB, or to an empty image.
TEST(ImageFile, OfFourGigabytesOrMoreIsRefusedWithCode5) {
    const std::vector<uint8_t> chip = factory(kQuarl);
    const std::string reason = testing_dos_build() ? "Invalid argument" : "File too large";
    for (const off_t size : {off_t{1} << 32, (off_t{1} << 32) + kQuarl.chip_size}) {
        auto dir = std::make_shared<TempDir>();
        dir->write_file("big.bin", changed(chip, 0, kQuarl.chip_size));
        ASSERT_EQ(truncate((*dir / "big.bin").c_str(), size), 0);
        const SimRun run = run_sim({"-F:big.bin", "-Q"}, "", dir);
        EXPECT_EQ(run.exit_code, 5) << size << run.out << run.err;
        EXPECT_NE(run.err.find("big.bin: " + reason + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Completed OK!"), std::string::npos) << run.out;
        EXPECT_EQ(dir->read_file(kFlash), chip) << size;
    }
}

// An option is never taken as the value of the one before it, nor given
// twice with the last one winning: refused before any file is made.
TEST(CommandLine, AnOptionIsNeitherAValueNorGivenTwice) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"--trace", "--exe", "ZELKOV.COM", "-Q", "-R:copy.bin"},
         "--trace needs a value, not the option '--exe': --trace FILE (a file named so is "
         "written ./--exe)"},
        {{"--flash", "a.rom", "--flash", "b.rom", "-Q", "-R:copy.bin"},
         "--flash is given twice; it is taken once"},
    };
    for (const Case& c : cases) {
        const SimRun run = run_sim(c.args);
        EXPECT_EQ(run.exit_code, 64) << c.reason;
        EXPECT_EQ(run.err, "zelkov-sim: " + c.reason + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.dir->path()),
                                std::filesystem::directory_iterator()),
                  0)
            << c.reason;
    }
}

// An argument DOS could not pass (a blank, tab or CR in it, or none at all)
// is refused by both builds alike, before zelkov starts.
TEST(CommandLine, WhatDosCannotPassIsRefused) {
    for (const std::string& arg : {"-F:a b.bin", "-F:a\tb.bin", "-F:a\rb.bin", ""}) {
        auto dir = std::make_shared<TempDir>();
        if (!arg.empty()) {
            dir->write_file(arg.substr(3), changed(factory(kQuarl), 0, 0x100));
        }
        const SimRun run = run_sim({"-Q", arg}, "", dir);
        EXPECT_EQ(run.exit_code, 64) << arg;
        EXPECT_EQ(run.err, "zelkov-sim: the argument '" + arg +
                               "' cannot reach a DOS program: DOS splits on blanks\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(dir->exists(kFlash)) << arg;
    }
}

// Both builds take a name as DOS does: a backslash separates directories,
// and a drive letter names no drive (the emulated DOS has only the current
// directory's), so nothing is made under a name with a backslash in it.
TEST(FileNames, AreTakenAsDosTakesThem) {
    const std::vector<uint8_t> chip = factory(kQuarl);
    const std::vector<uint8_t> image = changed(chip, 0, 0x100);
    struct Case {
        std::vector<std::string> switches;
        std::string made;  // empty: the run fails and makes nothing
    };
    const Case cases[] = {
        {{"-Q", "-R:sub\\out.bin"}, "sub/out.bin"},
        {{"-Q", "-R:nodir\\out.bin"}, ""},
        {{"-Q", "-R:A:\\BACKUP.BIN"}, ""},
    };
    for (const Case& c : cases) {
        auto dir = std::make_shared<TempDir>();
        std::filesystem::create_directory(*dir / "sub");
        const SimRun run = run_sim(c.switches, "", dir);
        const std::string where = ::testing::PrintToString(c.switches);
        EXPECT_EQ(run.exit_code, 0) << where << run.err;
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir->path())) {
            files.insert(std::filesystem::relative(entry.path(), dir->path()).string());
        }
        std::set<std::string> expected = {kFlash, "sub"};
        if (!c.made.empty()) {
            expected.insert(c.made);
            EXPECT_EQ(dir->read_file(c.made), chip) << where;
            EXPECT_TRUE(run.out.ends_with("Read Completed OK!\n\n")) << where << run.out;
        } else {
            EXPECT_TRUE(run.out.ends_with("Read Failed!\n\n")) << where << run.out;
        }
        EXPECT_EQ(files, expected) << where;
    }
    auto dir = std::make_shared<TempDir>();
    std::filesystem::create_directory(*dir / "sub");
    dir->write_file("sub/image.bin", image);
    const SimRun run = run_sim({"-Q", "-F:sub\\image.bin"}, "", dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir->read_file(kFlash), overlaid(chip, 0, image));
}

// Opening an output file never waits: a FIFO without a reader is refused
// at once with the system's text, and the run goes its failure path.
TEST(OutputFile, FifoWithoutReaderFailsAtOnce) {
    if (testing_dos_build()) {
        // It fails at once there too, but DOS has no error code with the
        // host's words for it: "fifo: Permission denied".
        GTEST_SKIP() << "DOS has no FIFOs and no words for a FIFO without a reader";
    }
    auto dir = std::make_shared<TempDir>();
    ASSERT_EQ(mkfifo((*dir / "fifo").c_str(), 0644), 0);
    const SimRun run = run_sim({"-Q", "-R:fifo"}, "", dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find("\nfifo: No such device or address\n"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.ends_with("Read Failed!\n\n")) << run.out;
}

// With a reader the whole chip goes through, however slowly it reads.
TEST(OutputFile, FifoWithReaderGetsTheChip) {
    auto dir = std::make_shared<TempDir>();
    ASSERT_EQ(mkfifo((*dir / "fifo").c_str(), 0644), 0);
    const int reader = open((*dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    SimRun run;
    std::thread zelkov([&] { run = run_sim({"-Q", "-R:fifo"}, "", dir); });
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.size() < kQuarl.chip_size && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        uint8_t buffer[4096];
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0) {
            got.insert(got.end(), buffer, buffer + n);
        }
    }
    close(reader);
    zelkov.join();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with("Read Completed OK!\n\n")) << run.out;
    EXPECT_EQ(got, factory(kQuarl));
}

}  // namespace
