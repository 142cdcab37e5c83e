// zelkov-sim --exe as a user meets it when the program is not one it can
// run: each refusal or stop has its reason and its code.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim_run.h"

namespace {

class Exe : public ::testing::Test {
protected:
    void SetUp() override {
        if (testing_dos_build()) {
            GTEST_SKIP() << "the launcher's own checks; the hosted run covers them";
        }
        if (const std::string reason = exe_unavailable(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
};

TEST_F(Exe, AProgramThatCannotBeLoadedIsRefusedWithCode64) {
    struct Case {
        std::vector<uint8_t> program;  // empty: no file
        std::vector<std::string> switches;
        std::string reason;
    };
    const Case cases[] = {
        {{}, {}, "cannot read the program 'PROG.COM': No such file or directory"},
        {std::vector<uint8_t>(0xFF00, 0x90), {}, "a .COM program holds 1 to 65278 bytes"},
    };
    for (const Case& c : cases) {
        auto dir = std::make_shared<TempDir>();
        if (!c.program.empty()) {
            dir->write_file("PROG.COM", c.program);
        }
        std::vector<std::string> args = {"--exe", "PROG.COM", "--"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const SimRun run = run_sim(args, "", dir);
        EXPECT_EQ(run.exit_code, 64) << c.reason;
        EXPECT_TRUE(run.err.starts_with("zelkov-sim: " + c.reason)) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// What is no program file is refused before the flash file is touched: a
// directory, a FIFO no one writes, a device that never ends; and of a file
// far too large no more is read than a program can hold.
TEST_F(Exe, WhatIsNoProgramFileIsRefusedWithCode64) {
    struct Case {
        std::string program;
        std::string reason;
    };
    auto dir = std::make_shared<TempDir>();
    std::filesystem::create_directory(*dir / "DIR.COM");
    ASSERT_EQ(mkfifo((*dir / "FIFO.COM").c_str(), 0644), 0);
    dir->write_file("HUGE.COM", std::vector<uint8_t>{0x90});
    ASSERT_EQ(truncate((*dir / "HUGE.COM").c_str(), off_t{1} << 36), 0);
    const Case cases[] = {
        {"DIR.COM", "the program 'DIR.COM' is not a regular file"},
        {"FIFO.COM", "the program 'FIFO.COM' is not a regular file"},
        {"/dev/zero", "the program '/dev/zero' is not a regular file"},
        {"HUGE.COM", "a .COM program holds 1 to 65278 bytes; 'HUGE.COM' holds 68719476736"},
    };
    for (const Case& c : cases) {
        const SimRun run = run_sim({"--exe", c.program, "--", "-Q", "-R:copy.bin"}, "", dir);
        EXPECT_EQ(run.exit_code, 64) << c.program;
        EXPECT_EQ(run.err, "zelkov-sim: " + c.reason + "\n") << c.program;
        EXPECT_EQ(run.out, "") << c.program;
    }
    EXPECT_FALSE(dir->exists("zelkov-sim.rom"));
}

// A program that never ends is stopped at --max-time, whether its loop
// reaches the bus, waits for the timer (then at the tick after it), or
// neither.
TEST_F(Exe, AProgramThatNeverEndsStopsAtMaxTimeWithCode76) {
    struct Case {
        std::string name;
        std::vector<uint8_t> program;
    };
    const Case cases[] = {
        {"jmp $", {0xEB, 0xFE}},
        {"in al,61h; jmp", {0xE4, 0x61, 0xEB, 0xFC}},
        {"sti; hlt; jmp", {0xFB, 0xF4, 0xEB, 0xFC}},
    };
    for (const Case& c : cases) {
        auto dir = std::make_shared<TempDir>();
        dir->write_file("LOOP.COM", c.program);
        const SimRun run = run_sim({"--max-time", "2", "--stats", "--exe", "LOOP.COM"}, "", dir);
        EXPECT_EQ(run.exit_code, 76) << c.name;
        EXPECT_TRUE(
            run.err.starts_with("zelkov-sim: the run reached --max-time, 2.000000 s of "
                                "emulated time, and was stopped there\n"
                                "zelkov-sim: emulated time 2.0"))
            << c.name << run.err;
    }
}

TEST_F(Exe, WhatThePcDoesNotOfferStopsTheRunWithCode71) {
    auto dir = std::make_shared<TempDir>();
    dir->write_file("PROG.COM", std::vector<uint8_t>{0xB4, 0x5A, 0xCD, 0x21});  // int 21h 5Ah
    const SimRun run = run_sim({"--exe", "PROG.COM"}, "", dir);
    EXPECT_EQ(run.exit_code, 71);
    EXPECT_EQ(run.err,
              "zelkov-sim: the emulated machine crashed: the guest called int 21h function 5Ah, "
              "which this DOS does not offer at 1000:0104\n");
}

// Standard output is a pipe, a file to DOS, which writes it through the
// BIOS's disk services: not while the BIOS area shows the flash.
TEST_F(Exe, ConsoleOutputToAFileWhileTheFlashShowsStopsTheRunWithCode71) {
    auto dir = std::make_shared<TempDir>();
    dir->write_file("PROG.COM",
                    std::vector<uint8_t>{0xFA,                                // cli
                                         0x66, 0xB8, 0x70, 0x00, 0x00, 0x80,  // mov eax, 80000070h
                                         0xE8, 0x14, 0x00,  // call set_pair: 591 70h-71h zero
                                         0x66, 0xB8, 0x68, 0x00, 0x00, 0x80,  // mov eax, 80000068h
                                         0xE8, 0x0B, 0x00,  // call set_pair: 68h-69h zero
                                         0xB4, 0x02, 0xB2, 0x78, 0xCD, 0x21,  // int 21h 02h, 'x'
                                         0xB8, 0x00, 0x4C, 0xCD, 0x21,        // int 21h 4C00h
                                         0xBA, 0xF8, 0x0C, 0x66, 0xEF,  // set_pair: out 0CF8h, eax
                                         0xBA, 0xFC, 0x0C, 0x30, 0xC0,  // 0CFCh and 0CFDh: 0
                                         0xEE, 0x42, 0xEE, 0xC3});
    const SimRun run = run_sim({"--exe", "PROG.COM"}, "", dir);
    EXPECT_EQ(run.exit_code, 71);
    EXPECT_EQ(run.err,
              "zelkov-sim: the emulated machine crashed: DOS call int 21h function 02h made while "
              "the BIOS area showed the flash: the BIOS's disk services were not there\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(Exe, HaltingWithInterruptsMaskedEndsTheRunWithCode70) {
    auto dir = std::make_shared<TempDir>();
    dir->write_file("PROG.COM", std::vector<uint8_t>{0xFA, 0xF4});  // cli; hlt
    const SimRun run = run_sim({"--exe", "PROG.COM"}, "", dir);
    EXPECT_EQ(run.exit_code, 70);
    EXPECT_EQ(run.err, "zelkov-sim: the machine is halted; switch it off and on again\n");
}

}  // namespace
