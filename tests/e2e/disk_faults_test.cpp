// The accidents of the disk that holds zelkov's own files: a write-protect
// tab, a full disk, a floppy taken out, and a run killed half way.  A backup
// is whole or not there under its name; a merge file that cannot be written
// whole is refused before the flash is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_support.h"

extern char** environ;

namespace {

const std::string kReadOk = "Read Completed OK!\n\n";
const std::string kReadFailed = "Read Failed!\n\n";

std::set<std::string> files_in(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The same outcome on both builds, each in its own system's words.
struct BackupCase {
    std::string name;
    std::vector<std::string> faults;
    bool old_backup;  // out.bin is there before the run
    std::string out;
    std::string hosted_error;
    std::string dos_error;
};

void PrintTo(const BackupCase& c, std::ostream* out) {
    *out << c.name;
}

class BackupOnAFailingDisk : public ::testing::TestWithParam<BackupCase> {};

TEST_P(BackupOnAFailingDisk, LeavesTheWholeBackupOrNoneUnderItsName) {
    const BackupCase& c = GetParam();
    auto dir = std::make_shared<TempDir>();
    const std::vector<uint8_t> old(0x1234, 0x5A);
    if (c.old_backup) {
        dir->write_file("out.bin", old);
    }
    const SimRun run = run_sim(with(c.faults, {"-Q", "-R:out.bin"}), "y", dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(contains(run.err, testing_dos_build() ? c.dos_error : c.hosted_error)) << run.err;
    std::set<std::string> left{"zelkov-sim.rom"};
    if (c.old_backup || c.out == kReadOk) {
        left.insert("out.bin");
    }
    EXPECT_EQ(files_in(*dir), left);
    if (c.out == kReadOk) {
        EXPECT_TRUE(dir->read_file("out.bin") == chip_after(run));
    } else if (c.old_backup) {
        EXPECT_TRUE(dir->read_file("out.bin") == old);
    }
}

const std::string kKeptOld = "No backup made: 'out.bin' holds what it held before\n";
const std::string kNoneMade = "No backup made: there is no file 'out.bin'\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, BackupOnAFailingDisk,
    ::testing::Values(BackupCase{"whole_over_an_old_one", {}, true, kReadOk, "", ""},
                      BackupCase{"disk_full_over_an_old_one",
                                 {"--fault", "disk-full=300000"},
                                 true,
                                 kKeptOld + kReadFailed,
                                 "Output File: No space left on device\n",
                                 "Output File: No space left on device\n"},
                      BackupCase{"disk_full",
                                 {"--fault", "disk-full=131073"},
                                 false,
                                 kNoneMade + kReadFailed,
                                 "Output File: No space left on device\n",
                                 "Output File: No space left on device\n"},
                      BackupCase{"no_room_for_a_new_file",
                                 {"--fault", "disk-full=0"},
                                 false,
                                 kReadFailed,
                                 "\nout.bin: No space left on device\n",
                                 "\nout.bin: Permission denied\n"},
                      BackupCase{"write_protected",
                                 {"--fault", "write-protect"},
                                 true,
                                 kReadFailed,
                                 "\nout.bin: Read-only file system\n",
                                 "\nout.bin: Permission denied\n"},
                      BackupCase{"no_floppy",
                                 {"--fault", "not-ready=1"},
                                 true,
                                 kReadFailed,
                                 "\nout.bin: No medium found\n",
                                 "\nout.bin: Permission denied\n"}),
    [](const auto& info) { return info.param.name; });

// Runs zelkov-sim in dir with its output thrown away, and kills it after
// delay; whether it had ended by then.
bool run_killed_after(const TempDir& dir, std::vector<std::string> args,
                      std::chrono::microseconds delay) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    std::vector<std::string> command = sim_command();
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0);
    if (error != 0) {
        return true;
    }
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status);
}

// Killed at moments spread over a whole run: the backup's name holds the old
// file or the whole new backup, never a part of one (on DOS, which removes
// the old file just before the rename, a whole backup may be left under
// its temporary name instead).
TEST(BackupKilled, LeavesTheOldFileOrTheWholeBackup) {
    auto shared_dir = std::make_shared<TempDir>();
    const TempDir& dir = *shared_dir;
    const std::vector<uint8_t> old(0x1234, 0x5A);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_sim({"-Q", "-R:whole.bin"}, "", shared_dir).exit_code, 0);
    const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    const std::vector<uint8_t> chip = dir.read_file("zelkov-sim.rom");
    ASSERT_TRUE(dir.read_file("whole.bin") == chip);
    constexpr int kKills = 16;
    int ended = 0;
    for (int i = 0; i < kKills; ++i) {
        dir.write_file("out.bin", old);
        ended += run_killed_after(dir, {"-Q", "-R:out.bin"}, whole_run * i / kKills) ? 1 : 0;
        bool whole_somewhere = false;
        for (const std::string& name : files_in(dir)) {
            if (name.starts_with("ZEL")) {
                whole_somewhere = whole_somewhere || dir.read_file(name) == chip;
                std::filesystem::remove(dir.path() / name);
            }
        }
        if (std::filesystem::exists(dir.path() / "out.bin")) {
            const std::vector<uint8_t> left = dir.read_file("out.bin");
            EXPECT_TRUE(left == old || left == chip) << "kill " << i << ": " << left.size();
        } else {
            EXPECT_TRUE(testing_dos_build() && whole_somewhere) << "kill " << i;
        }
    }
    EXPECT_LT(ended, kKills) << "no run was killed before its end";
}

struct MergeCase {
    std::string name;
    std::string fault;
    std::string hosted_error;
    std::string dos_error;
};

void PrintTo(const MergeCase& c, std::ostream* out) {
    *out << c.name;
}

class MergeFileNotWritten : public ::testing::TestWithParam<MergeCase> {};

// The merge file of a partial image on a bulk-erase chip holds the whole
// chip: a disk that cannot take it stops the run before the flash.
TEST_P(MergeFileNotWritten, IsRefusedBeforeTheFlashIsTouched) {
    const MergeCase& c = GetParam();
    Target faulty = kMorva;
    faulty.args.insert(faulty.args.begin(), {"--fault", c.fault});
    const std::vector<uint8_t> before = factory(kMorva);
    const SimRun run = run_image(faulty, changed(before, 0x1E800, 0x3000), {"-Q", "-O:1E800"});
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_TRUE(contains(run.err, testing_dos_build() ? c.dos_error : c.hosted_error)) << run.err;
    EXPECT_FALSE(contains(run.err, "Programming")) << run.err;
    EXPECT_TRUE(chip_after(run) == before);
}

INSTANTIATE_TEST_SUITE_P(Faults, MergeFileNotWritten,
                         ::testing::Values(MergeCase{"disk_full", "disk-full=65536",
                                                     "Output File: No space left on device\n",
                                                     "Output File: No space left on device\n"},
                                           MergeCase{"write_protected", "write-protect",
                                                     ": Read-only file system\n",
                                                     ": Permission denied\n"},
                                           MergeCase{"image_unreadable", "bad-sector=image.bin@100",
                                                     "Input File: Input/output error\n",
                                                     "Input File: Permission denied\n"}),
                         [](const auto& info) { return info.param.name; });

struct StopCase {
    std::string name;
    Target target;
    std::vector<std::string> operation;  // none: program
    uint32_t bad_sector;                 // in the image file
    std::string stopped;  // what the run says the flash holds; empty: nothing written
    bool bulk_erase;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class ImageUnreadable : public ::testing::TestWithParam<StopCase> {};

// The image is read a unit at a time, just before the unit is programmed: a
// bad sector stops the run there, the run says what the flash now holds,
// and the same command, once the file reads, finishes the job.
TEST_P(ImageUnreadable, StopsAtOnceSaysWhatTheFlashHoldsAndARerunFinishesIt) {
    const StopCase& c = GetParam();
    const std::vector<uint8_t> before = factory(c.target);
    const std::vector<uint8_t> image = changed(before, 0, c.target.chip_size);
    auto dir = std::make_shared<TempDir>();
    dir->write_file("image.bin", image);
    const std::vector<std::string> command =
        with(with(c.target.args, c.operation), {"-Q", "-F:image.bin"});
    const SimRun failed =
        run_sim(with({"--fault", "bad-sector=image.bin@" + hex(c.bad_sector)}, command), "", dir);
    EXPECT_EQ(failed.exit_code, 0);
    EXPECT_TRUE(contains(failed.err, testing_dos_build() ? "Input File: Permission denied\n"
                                                         : "Input File: Input/output error\n"))
        << failed.err;
    const uint32_t unit_start = c.stopped.empty() ? 0 : c.bad_sector / 0x10000 * 0x10000;
    std::vector<uint8_t> expected = before;
    if (!c.stopped.empty()) {
        EXPECT_TRUE(contains(failed.out, c.stopped + "To finish, run the same command again once "
                                                     "'image.bin' reads\n"))
            << failed.out;
        std::copy(image.begin(), image.begin() + unit_start, expected.begin());
        if (c.bulk_erase) {
            std::fill(expected.begin() + unit_start, expected.end(), 0xFF);
        }
    } else {
        EXPECT_FALSE(contains(failed.out, "Programming stopped")) << failed.out;
    }
    EXPECT_TRUE(failed.out.ends_with(" Failed!\n\n")) << failed.out;
    EXPECT_TRUE(chip_after(failed) == expected);

    const SimRun rerun = run_sim(command, "", dir);
    EXPECT_EQ(rerun.exit_code, 0);
    EXPECT_TRUE(rerun.out.ends_with(" Completed OK!\n\n")) << rerun.out;
    EXPECT_TRUE(chip_after(rerun) == image);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ImageUnreadable,
    ::testing::Values(
        StopCase{"before_the_first_write", kQuarl, {"-B"}, 0x100, "", false},
        StopCase{"sector_erase",
                 kQuarl,
                 {},
                 0x30010,
                 "Programming stopped: the flash holds the new image at 0 - 2FFFF and its old "
                 "contents at 30000 - 7FFFF\n",
                 false},
        StopCase{"sector_erase_with_verify",
                 kQuarl,
                 {"-B"},
                 0x30010,
                 "Programming stopped: the flash holds the new image at 0 - 2FFFF and its old "
                 "contents at 30000 - 7FFFF\n",
                 false},
        StopCase{"bulk_erase",
                 kQuarl28F020,
                 {},
                 0x20000,
                 "Programming stopped: the flash holds the new image at 0 - 1FFFF and is erased "
                 "at 20000 - 3FFFF\n",
                 true}),
    [](const auto& info) { return info.param.name; });

// The floppy taken out at each file call of a run in turn: the backup's
// name holds the old file or the whole backup, and the flash is the old one,
// the new one, or what the run says it holds.
TEST(FloppyTakenOut, AtEveryFileCallLeavesNothingHalfMade) {
    const std::vector<uint8_t> before = factory(kQuarl);
    const std::vector<uint8_t> image = changed(before, 0, 0x80000);
    const std::vector<uint8_t> old(0x1234, 0x5A);
    const std::string stopped = "Programming stopped: the flash holds the new image at 0 - ";
    bool stopped_once = false;
    for (int call = 1; call <= 24; ++call) {
        SCOPED_TRACE("not-ready=" + std::to_string(call));
        const std::vector<std::string> fault = {"--fault", "not-ready=" + std::to_string(call)};
        auto read_dir = std::make_shared<TempDir>();
        read_dir->write_file("out.bin", old);
        const SimRun read = run_sim(with(fault, {"-Q", "-R:out.bin"}), "", read_dir);
        const std::vector<uint8_t> backup = read_dir->read_file("out.bin");
        EXPECT_TRUE(backup == old ||
                    (backup == chip_after(read) && read.out.ends_with("Read Completed OK!\n\n")))
            << read.out;

        const SimRun program = run_image(Target{"quarl", fault, 0x80000}, image, {"-Q", "-B"});
        const std::vector<uint8_t> flash = chip_after(program);
        const size_t stop = program.out.find(stopped);
        if (stop == std::string::npos) {
            EXPECT_TRUE(flash == before || flash == image) << program.out;
            continue;
        }
        stopped_once = true;
        const uint32_t first_old =
            std::stoul(program.out.substr(stop + stopped.size()), nullptr, 16) + 1;
        std::vector<uint8_t> held = before;
        std::copy(image.begin(), image.begin() + first_old, held.begin());
        EXPECT_TRUE(flash == held) << program.out;
    }
    EXPECT_TRUE(stopped_once) << "no call fell after programming began";
}

}  // namespace
