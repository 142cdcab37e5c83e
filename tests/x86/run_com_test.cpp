// Small .COM programs on the emulated PC's 486: what the hardware, the
// machine's safety checks, DOS and the BIOS give them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/emulated_pc.h"
#include "sim/x86/run_com.h"
#include "support/temp_dir.h"

namespace {

using sim::x86::Ending;

// A console without a terminal: output collects in strings and keys come from a fixed script, so a
// test can compare what the guest did after the run has ended.
class ScriptedConsole final : public sim::x86::Console {
public:
    explicit ScriptedConsole(std::string keys = "") : keys_(std::move(keys)) {}

    // Stream 2 goes to err and any other stream to out.
    void write(int stream, std::string_view bytes) override {
        (stream == 2 ? err : out).append(bytes);
    }
    // Standard output alone can count as a file here; standard error stays a screen even when
    // out_to_file is set.
    bool to_file(int stream) override { return stream == 1 && out_to_file; }
    bool keys_from_keyboard() override { return false; }
    // Hands out the script one byte at a time, then kKeyEnd on each later call. The cast keeps a
    // byte of 80h or more from becoming a negative key where char is signed.
    int read_key() override {
        return at_ < keys_.size() ? static_cast<unsigned char>(keys_[at_++]) : sim::x86::kKeyEnd;
    }
    // Stays true once the script is used up, so a guest that polls before it reads still gets to
    // the end of input instead of waiting for it.
    bool key_ready() override { return true; }
    // Screen calls become one line of text each, in call order, with the colours in decimal as
    // text/background.
    void clear_screen(uint8_t text, uint8_t background) override {
        screen += "clear " + std::to_string(text) + "/" + std::to_string(background) + "\n";
    }
    // Three cells of X at row 3, column 5 in colours 28 and 1 read "put 3,5 X 28/1 x3".
    void put_cells(int row, int column, char ch, uint8_t text, uint8_t background,
                   int count) override {
        screen += "put " + std::to_string(row) + "," + std::to_string(column) + " " + ch + " " +
                  std::to_string(text) + "/" + std::to_string(background) + " x" +
                  std::to_string(count) + "\n";
    }
    // Cursor moves leave no line in screen, so the expected text in a test does not depend on
    // them.
    void move_cursor(int, int) override {}
    void scroll_up(uint8_t text, uint8_t background) override {
        screen += "scroll " + std::to_string(text) + "/" + std::to_string(background) + "\n";
    }

    // What the guest wrote, as raw bytes; many test programs report their results here as packed
    // binary values, which field() picks out.
    std::string out;
    std::string err;
    // The log of screen calls, kept apart from the bytes written to the streams.
    std::string screen;
    bool out_to_file = false;  // standard output redirected to a file

private:
    std::string keys_;
    // Index of the next key in keys_; it stops at the script's length.
    size_t at_ = 0;
};

// Loads an assembled test program from the build's program directory. A file that does not open is
// reported as a failure, but the function still returns a program, with no bytes in it. The path
// in the result is a DOS one on drive C, not the host's.
sim::x86::ComProgram program(const std::string& name, std::vector<std::string> args = {}) {
    const std::string path = std::string(X86_PROGRAM_DIR) + "/" + name + ".com";
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    sim::x86::ComProgram p;
    p.bytes.assign(std::istreambuf_iterator<char>(file), {});
    p.path = "C:\\" + name + ".COM";
    p.args = std::move(args);
    return p;
}

// Wraps hand-written machine code as a program with no arguments, for tests whose few instructions
// are clearer beside their expected results.
sim::x86::ComProgram bytes(std::vector<uint8_t> code) {
    sim::x86::ComProgram p;
    p.bytes = std::move(code);
    p.path = "C:\\TEST.COM";
    return p;
}

// Reads a value of type T at byte offset at. The copy goes through memcpy because the guest packs
// its results without alignment, such as a word at offset 1. The bytes are taken in the host's
// order, which must be little-endian to match the guest. A value that would run past the end comes
// back as zero, so tests check the size of the output first.
template <typename T>
T field(const std::string& out, size_t at) {
    T value{};
    if (at + sizeof value <= out.size()) {
        std::memcpy(&value, out.data() + at, sizeof value);
    }
    return value;
}

// The guest reaches the same facts by several routes (ports, PCI BIOS, BIOS area) and writes them
// out; the test compares them with what the machine itself returns.
TEST(RunCom, PortsConfigurationSpacePciBiosAndBiosAreaReachTheMachine) {
    simtest::EmulatedPc pc("quarl");
    // A second PC with the same board that runs no program. Expected values are read from it, so
    // that these reads do not add to the config_accesses count checked on pc below.
    simtest::EmulatedPc fresh("quarl");
    ScriptedConsole console;
    const Ending ending = sim::x86::run_com(pc.machine, console, program("hardware"));
    EXPECT_EQ(ending.kind, Ending::Kind::kExit);
    // Fatal, because the checks below index straight into the output.
    ASSERT_EQ(console.out.size(), 17u);
    // Configuration bytes 0 to 3 joined with the lowest first: the vendor ID in the low half and
    // the device ID in the high half, which is why id >> 16 is compared on its own further down.
    const uint32_t id = fresh.config_read8(0, 0) | fresh.config_read8(0, 1) << 8 |
                        fresh.config_read8(0, 2) << 16 | fresh.config_read8(0, 3) << 24;
    EXPECT_EQ(field<uint32_t>(console.out, 0), id);
    // Bit 31 is the enable bit of the PCI address register; the zeros below it select bus 0,
    // device 0, function 0, register 0.
    EXPECT_EQ(field<uint32_t>(console.out, 4), 0x80000000u) << "the address latch reads back";
    EXPECT_EQ(field<uint16_t>(console.out, 8), id >> 16);
    EXPECT_EQ(field<uint16_t>(console.out, 10), 0x0000) << "found at bus 0, device 0";
    EXPECT_EQ(console.out[12], 0) << "carry clear";
    EXPECT_EQ(static_cast<uint8_t>(console.out[13]), 0x86) << "device not found";
    EXPECT_EQ(console.out[14], 1) << "carry set";
    EXPECT_EQ(static_cast<uint8_t>(console.out[15]), fresh.machine.load8(0xE0000));
    EXPECT_EQ(pc.machine.stats().config_accesses, 2u);
    EXPECT_TRUE(pc.machine.violations().empty());
}

// A board that decodes a store's shape (the Morva) has unaligned stores
// whole; the others take every store byte by byte, and have these as the
// bytes that Unicorn splits them into, in ascending order.
TEST(RunCom, AWindowStoreThatIsNotAlignedReachesTheMachineAsTheBoardDecodesIt) {
    using Stores = std::vector<std::pair<unsigned, uint32_t>>;
    // One board and the window stores that its trace must show, as pairs of width and address.
    struct Case {
        const char* board;
        // Becomes the high byte of the segment loaded into FS: E0h gives segment E000h, which
        // starts at physical address E0000h.
        uint8_t segment_high;  // of the window
        Stores stores;
    };
    // The guest stores a word at offset 1 and a dword at offset 5. Whole, these are two events;
    // split, they are six one-byte events at offsets 1, 2, 5, 6, 7 and 8.
    const Case cases[] = {
        {"morva", 0xE0, {{2, 0xE0001}, {4, 0xE0005}}},
        {"kvtr",
         0xD0,
         {{1, 0xD0001}, {1, 0xD0002}, {1, 0xD0005}, {1, 0xD0006}, {1, 0xD0007}, {1, 0xD0008}}},
    };
    for (const Case& c : cases) {
        simtest::EmulatedPc pc(c.board);
        ScriptedConsole console;
        // mov ax, seg; mov fs, ax; mov word fs:[1], 1234h; mov dword fs:[5], 11223344h; int 20h
        sim::x86::run_com(pc.machine, console,
                          bytes({0xB8, 0x00, c.segment_high, 0x8E, 0xE0, 0x64, 0xC7, 0x06,
                                 0x01, 0x00, 0x34,           0x12, 0x66, 0x64, 0xC7, 0x06,
                                 0x05, 0x00, 0x44,           0x33, 0x22, 0x11, 0xCD, 0x20}));
        // Keeps just the window writes, in the order of the trace, so the comparison covers width,
        // address and order together.
        Stores stores;
        for (const sim::Event& e : pc.machine.trace().events()) {
            if (e.kind == sim::EventKind::kWindowWrite) {
                stores.emplace_back(e.width, e.address);
            }
        }
        EXPECT_EQ(stores, c.stores) << c.board;
    }
}

// Runs one program with four different options. Each block builds its own PC, so violations
// recorded in one run cannot show up in the next.
TEST(RunCom, FlashSafetyChecksJudgeTheGuestsOwnCacheAndInterruptFlag) {
    {
        simtest::EmulatedPc pc("quarl");
        ScriptedConsole console;
        sim::x86::run_com(pc.machine, console, program("flash_window"));
        // With the cache on the read fills a whole cache line from the chip.
        ASSERT_FALSE(pc.machine.violations().empty());
        // The loop would pass on an empty list, hence the fatal check before it.
        for (const std::string& violation : pc.machine.violations()) {
            EXPECT_NE(violation.find("the cache on and interrupts enabled"), std::string::npos)
                << violation;
        }
    }
    {
        simtest::EmulatedPc pc("quarl");
        ScriptedConsole console;
        sim::x86::run_com(pc.machine, console, program("flash_window", {"-m"}));
        // The [0] is safe to write on an empty list: gtest evaluates the streamed message only
        // when the expectation fails, and then there is an element.
        EXPECT_TRUE(pc.machine.violations().empty()) << pc.machine.violations()[0];
        // Shows that the run did read the flash, so the list of violations is not empty merely for
        // want of an access.
        EXPECT_EQ(pc.machine.stats().flash_reads, 1u);
    }
    {
        simtest::EmulatedPc pc("quarl");
        ScriptedConsole console;
        sim::x86::run_com(pc.machine, console, program("flash_window", {"-p"}));
        EXPECT_TRUE(pc.machine.violations().empty()) << pc.machine.violations()[0];
    }
    {
        simtest::EmulatedPc pc("quarl");
        ScriptedConsole console;
        // This option must end the run with an exception, where the default run above records
        // violations and returns.
        EXPECT_THROW(sim::x86::run_com(pc.machine, console, program("flash_window", {"-t"})),
                     sim::Crash)
            << "a timer tick taken while the BIOS area shows the flash";
    }
}

// DOS's files and clock run through the BIOS's disk and timer services, and
// so does standard output once it is a file: none of them may be asked for
// while the BIOS area shows the flash.  Standard error is always the screen.
TEST(RunCom, DosCallsThatReachTheBiosCrashWhileTheFlashShows) {
    // An option of the flash_window program, where its standard output goes, and the outcome.
    struct Case {
        const char* option;
        bool out_to_file;
        // Part of the expected message; the crash text may say more around it.
        const char* crash;  // null: the call is made
    };
    // The two "-o" cases differ only in the redirection, which decides whether the same option
    // crashes. "-e" runs with the redirection on and must still go through, since the console
    // reports no file for stream 2.
    const Case cases[] = {
        {"-c", false, "function 2Ch made while the BIOS area showed the flash: the BIOS's timer"},
        {"-f", false, "function 43h made while the BIOS area showed the flash: the BIOS's disk"},
        {"-o", true, "function 40h made while the BIOS area showed the flash: the BIOS's disk"},
        {"-o", false, nullptr},
        {"-e", true, nullptr},
    };
    // Both directions are checked: a run that returns must have had no crash expected, and a run
    // that crashes must have had one.
    for (const Case& c : cases) {
        simtest::EmulatedPc pc("quarl");
        ScriptedConsole console;
        console.out_to_file = c.out_to_file;
        const std::string what = std::string(c.option) + (c.out_to_file ? " to a file" : "");
        try {
            sim::x86::run_com(pc.machine, console, program("flash_window", {c.option}));
            // Reached only if run_com returned; a crash jumps past it to the handler.
            EXPECT_EQ(c.crash, nullptr) << what;
        } catch (const sim::Crash& crash) {
            // Fatal, since the search below would otherwise be given a null pointer when an
            // unexpected crash arrives.
            ASSERT_NE(c.crash, nullptr) << what << ": " << crash.what();
            EXPECT_NE(std::string(crash.what()).find(c.crash), std::string::npos) << crash.what();
        }
    }
}

// With interrupts masked, no timer tick or key can wake a halted CPU, so the run has to end with
// its own kind of ending instead of waiting.
TEST(RunCom, HaltWithInterruptsMaskedEndsTheRunAndCodeAdvancesTheClock) {
    simtest::EmulatedPc pc("quarl");
    ScriptedConsole console;
    const Ending ending = sim::x86::run_com(pc.machine, console, program("halt"));
    EXPECT_EQ(ending.kind, Ending::Kind::kHalt);
    EXPECT_FALSE(pc.machine.interrupts_enabled());
    // Comparing with the full mask requires both cache bits to be set; a bare test for non-zero
    // would accept either one.
    EXPECT_EQ(pc.machine.cr0() & (sim::kCr0Cd | sim::kCr0Nw), sim::kCr0Cd | sim::kCr0Nw);
    // A million turns of a four-byte loop at the stated 486 speed.
    EXPECT_GT(pc.machine.clock().now_us(), 20000u);
    // Together the bounds allow 20 to 60 ns a turn: 20,000 us over a million turns is 20 ns. The
    // range is wide enough to check the scale of the clock without fixing an exact cycle count.
    EXPECT_LT(pc.machine.clock().now_us(), 60000u);
}

// The program makes its DOS calls in a fixed order and packs the results into the first 32 bytes
// of output, followed by plain console text. The offsets below must match the program's layout.
TEST(RunCom, DosCallsGiveMemoryFilesKeysAndTheCommandTail) {
    TempDir dir;
    dir.write_file("IN.TXT", std::string_view("xyz"));
    const std::filesystem::path here = std::filesystem::current_path();
    // The guest's file names are looked up in the host's current directory, so the process moves
    // into the temporary one for the run.
    std::filesystem::current_path(dir.path());
    simtest::EmulatedPc pc("quarl");
    // A single key, so the guest's second read meets the end of the input.
    ScriptedConsole console("k");
    const Ending ending =
        sim::x86::run_com(pc.machine, console, program("dos_calls", {"-B", "-Q"}));
    // Restored before the checks, because a failing ASSERT returns from the test at once and would
    // leave later tests in the wrong directory.
    std::filesystem::current_path(here);

    EXPECT_EQ(ending.kind, Ending::Kind::kExit);
    EXPECT_EQ(ending.code, 7);
    const std::string& out = console.out;
    // The fixed part ends at offset 31, and substr(32) below throws on a string shorter than 32
    // bytes.
    ASSERT_GE(out.size(), 32u) << out;
    EXPECT_EQ(out[0], 0) << "the program's block shrinks";
    EXPECT_EQ(field<uint16_t>(out, 1), 0x2000) << "the first block, as the hosted build's";
    EXPECT_EQ(field<uint16_t>(out, 3), 8) << "insufficient memory";
    // Counted in 16-byte paragraphs: conventional memory ends at segment A000h, so 6000h
    // paragraphs, or 384 KB, remain above 4000h.
    EXPECT_EQ(field<uint16_t>(out, 5), 0xA000 - 0x4000) << "the largest block left";
    EXPECT_EQ(field<uint16_t>(out, 7), 2) << "file not found";
    EXPECT_EQ(out[9], 1) << "carry set";
    // Handles 0 to 4 are taken by standard input, output, error, auxiliary and printer.
    EXPECT_EQ(field<uint16_t>(out, 10), 5) << "the first handle after the standard five";
    EXPECT_EQ(field<uint16_t>(out, 12), 80) << "file exists";
    // The number of bytes read, which are the three that follow at offset 16.
    EXPECT_EQ(field<uint16_t>(out, 14), 3);
    EXPECT_EQ(out.substr(16, 3), "xyz");
    EXPECT_EQ(static_cast<uint8_t>(out[26]), 0xFF) << "a key is waiting";
    EXPECT_EQ(out[27], 'k');
    EXPECT_EQ(out[28], 0) << "the input has ended";
    EXPECT_EQ(out[29], 5) << "\"-B -Q\"";
    // Two arguments of two characters and one space between them: 2 + 1 + 2 = 5, with no leading
    // space counted.
    EXPECT_EQ(field<uint16_t>(out, 30), 3) << "path not found";
    // Console lines lose DOS's CR before LF; a lone CR stays.
    EXPECT_EQ(out.substr(32), "\nend\rx\n");
    // A file keeps the CR before LF that the console drops, so the same line ending is expected in
    // two forms in this test.
    EXPECT_EQ(dir.read_file("OUT.TXT"), (std::vector<uint8_t>{'a', 'b', '\r', '\n', 'c'}));
}

// Ignore, retry, fail and abort, each as DOS does it, and a retry that
// would go on for ever failed.
TEST(RunCom, ACriticalErrorTakesEveryAnswerOfTheProgramsHandler) {
    // The temporary directory and the change into it serve the same purpose as in the test before;
    // here the disk also reports itself write-protected.
    TempDir dir;
    dir.write_file("IN.TXT", std::string_view("xyz"));
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    simtest::EmulatedPc pc("quarl", "", {"write-protect"});
    ScriptedConsole console;
    const Ending ending = sim::x86::run_com(pc.machine, console, program("critical"));
    std::filesystem::current_path(here);

    EXPECT_EQ(ending.kind, Ending::Kind::kExit);
    // The exit code alone does not show that the abort worked; the exact output size below also
    // rules out a run that stopped earlier or wrote more.
    EXPECT_EQ(ending.code, 0) << "an abort ends the program as DOS does";
    const std::string& out = console.out;
    ASSERT_EQ(out.size(), 20u) << out;
    // The guest is told that all four bytes were written, with carry clear at offset 2, although
    // nothing reached the disk.
    EXPECT_EQ(field<uint16_t>(out, 0), 4) << "ignored: the count as if written";
    EXPECT_EQ(out[2], 0);
    // 53h (83) is DOS's error code for a failure on INT 24h; the 1 after it is the carry flag.
    EXPECT_EQ(field<uint16_t>(out, 3), 0x53) << "failed by the handler";
    EXPECT_EQ(out[5], 1);
    EXPECT_EQ(field<uint16_t>(out, 6), 0x53) << "retried five times, then failed";
    EXPECT_EQ(out[8], 1);
    EXPECT_EQ(field<uint16_t>(out, 9), 0x53) << "ignore is not allowed on a create";
    EXPECT_EQ(out[11], 1);
    EXPECT_EQ(out[12], 11) << "the handler's calls before the abort";
    // In binary 111111: bit 0 marks a write, bits 1 and 2 the data area, and bits 3, 4 and 5 allow
    // fail, retry and ignore.
    EXPECT_EQ(static_cast<uint8_t>(out[13]), 0x3F) << "a write to data, every answer allowed";
    // Drives count from 0 for A, so 2 is C.
    EXPECT_EQ(out[14], 2) << "drive C";
    EXPECT_EQ(field<uint16_t>(out, 15), 0) << "write protect";
    EXPECT_EQ(field<uint16_t>(out, 17), 0) << "a block device";
    // The file still holds what the test put there, so neither the ignored write nor the retried
    // one changed it.
    EXPECT_EQ(dir.read_file("IN.TXT"), (std::vector<uint8_t>{'x', 'y', 'z'}));
}

// Compares the whole log as one string, so an extra call, a lost one or a change of order fails
// the test as surely as a wrong colour does.
TEST(RunCom, VideoCallsDrawOnTheConsolesScreen) {
    simtest::EmulatedPc pc("quarl");
    ScriptedConsole console;
    sim::x86::run_com(pc.machine, console, program("video"));
    EXPECT_EQ(console.screen,
              "clear 15/1\n"
              "put 3,5 X 28/1 x3\n"
              "put 3,5 Y 12/1 x1\n"
              "scroll 14/0\n");
}

// A request that the emulation does not provide must end in a crash whose message names it, rather
// than return some made-up result to the guest.
TEST(RunCom, WhatThisPcCannotDoStopsTheRunNamingIt) {
    struct Case {
        std::vector<uint8_t> code;
        // Faults given to the PC for this case; empty for an ordinary machine.
        std::vector<std::string> faults;
        std::string message;
    };
    // In the third case the guest first calls B101h, the PCI BIOS presence check, and then B10Ah.
    // The expected message names the second, so the first has to succeed. The divide error comes
    // from clearing CX and dividing by it.
    const Case cases[] = {
        {{0xB4, 0x5A, 0xCD, 0x21}, {}, "int 21h function 5Ah"},
        {{0xCD, 0x33}, {}, "int 33h"},
        {{0xB8, 0x01, 0xB1, 0xCD, 0x1A, 0xB8, 0x0A, 0xB1, 0xCD, 0x1A},
         {},
         "int 1Ah function B10Ah"},
        {{0xB4, 0x0E, 0xCD, 0x10}, {}, "int 10h function 0Eh"},
        {{0x31, 0xC9, 0xF7, 0xF1}, {}, "divide error"},
        // mov eax, cr0 under a memory manager
        {{0x0F, 0x20, 0xC0}, {"v86"}, "virtual-8086 mode"},
    };
    for (const Case& c : cases) {
        simtest::EmulatedPc pc("quarl", "", c.faults);
        ScriptedConsole console;
        try {
            sim::x86::run_com(pc.machine, console, bytes(c.code));
            // Reached when no crash stopped the code; without it a run that simply returned would
            // pass.
            ADD_FAILURE() << c.message << ": the run went on";
        } catch (const sim::Crash& crash) {
            EXPECT_NE(std::string(crash.what()).find(c.message), std::string::npos) << crash.what();
        }
    }
}

// SMSW is not a privileged instruction, so it works where reading CR0 with MOV stops the run. It
// is how a program can find out that a memory manager is active.
TEST(RunCom, UnderAMemoryManagerTheMachineStatusWordShowsProtectedMode) {
    simtest::EmulatedPc pc("quarl", "", {"v86"});
    ScriptedConsole console;
    // smsw ax; mov [0x200], ax; write it to standard output; exit
    const std::vector<uint8_t> code = {0x0F, 0x01, 0xE0, 0xA3, 0x00, 0x02, 0xB4, 0x40,
                                       0xBB, 0x01, 0x00, 0xBA, 0x00, 0x02, 0xB9, 0x02,
                                       0x00, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    sim::x86::run_com(pc.machine, console, bytes(code));
    // The guest writes just the two bytes of the status word.
    ASSERT_EQ(console.out.size(), 2u);
    // Masks out the other bits and leaves PE, the protected-mode bit, as the one under test.
    EXPECT_EQ(field<uint16_t>(console.out, 0) & sim::kCr0Pe, sim::kCr0Pe);
}

// The loader fills the segment above the image, so the stack's deepest store
// shows: counted from the initial SP, or from the top of the block the
// program shrank to and moved its stack to.
TEST(RunCom, TheStacksDeepestStoreIsMeasuredFromItsTop) {
    // Code to run, the stack top that the measurement should settle on, and the depth in bytes
    // below that top.
    struct Case {
        std::vector<uint8_t> code;
        uint32_t top;
        uint32_t deepest;
    };
    // In the first case FC00h is -400h, so the store lands at FFFEh - 400h = FBFEh, a depth of
    // 400h although SP never moved. In the second the block shrinks to 800h paragraphs, which is
    // 8000h bytes and the new SP; the push writes at 7FFEh, a depth of 2.
    const Case cases[] = {
        // mov bp, sp; mov word [bp-400h], 1234h; int 20h
        {{0x89, 0xE5, 0xC7, 0x86, 0x00, 0xFC, 0x34, 0x12, 0xCD, 0x20}, 0xFFFE, 0x400},
        // mov bx, 800h; mov ah, 4Ah; int 21h; mov sp, 8000h; push ax; int 20h
        // (the word pushed: this DOS serves int 20h without a frame)
        {{0xBB, 0x00, 0x08, 0xB4, 0x4A, 0xCD, 0x21, 0xBC, 0x00, 0x80, 0x50, 0xCD, 0x20}, 0x8000, 2},
    };
    for (const Case& c : cases) {
        simtest::EmulatedPc pc("quarl", "", {});
        ScriptedConsole console;
        sim::x86::StackUse stack;
        // The optional last argument asks run_com for the stack measurement; the other tests leave
        // it out.
        sim::x86::run_com(pc.machine, console, bytes(c.code), &stack);
        EXPECT_EQ(stack.top, c.top);
        EXPECT_EQ(stack.deepest, c.deepest);
    }
}

// These are errors in the program handed over, found at loading, so they come as
// std::invalid_argument and not as the sim::Crash of a running guest.
TEST(RunCom, DosRefusesWhatItCannotLoad) {
    simtest::EmulatedPc pc("quarl");
    ScriptedConsole console;
    // C3h is a lone RET, so the argument with a space in it is what gets refused, not the code.
    sim::x86::ComProgram blank = bytes({0xC3});
    blank.args = {"two words"};
    EXPECT_THROW(sim::x86::run_com(pc.machine, console, blank), std::invalid_argument);
    // FF00h bytes plus the 100h of the program segment prefix fill all 64 KB of the segment and
    // leave no room for a stack.
    sim::x86::ComProgram huge = bytes(std::vector<uint8_t>(0xFF00, 0x90));
    EXPECT_THROW(sim::x86::run_com(pc.machine, console, huge), std::invalid_argument);
    sim::x86::ComProgram long_tail = bytes({0xC3});
    // Forty arguments of four characters with 39 spaces between them make 199 characters, more
    // than the 128 bytes that the prefix has for the command tail.
    long_tail.args.assign(40, "-Q:1");
    EXPECT_THROW(sim::x86::run_com(pc.machine, console, long_tail), std::invalid_argument);
}

}  // namespace
