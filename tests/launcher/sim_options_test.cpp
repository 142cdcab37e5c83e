// The zelkov-sim command line: which words are the emulator's, what they
// set, and what is refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/sim_options.h"

namespace {

// Feeds word lists to hosted::parse_sim_options and checks either the SimOptions it fills or the
// reason it returns for refusing. The parse helper puts the program name in front, and an empty
// string back means the line was accepted. Tables cover accepted lines, time limits and refused
// lines, with a fresh SimOptions for each row because parsing writes into the object it is given.
// The last test holds the usage text against the board, chip and trace class catalogs, so an entry
// added there without a usage row fails.
std::string parse(std::vector<std::string> words, hosted::SimOptions& options) {
    words.insert(words.begin(), "zelkov-sim");
    return hosted::parse_sim_options(words, options);
}

using System = std::vector<std::string>;

// An empty chip name leaves the choice to the board: the refusals further down speak of the
// am29f040 for a plain quarl and of the i28f020 for the morva, with no --chip given. The program
// name stays at the front of system_args even when nothing follows it.
TEST(SimOptions, Defaults) {
    hosted::SimOptions options;
    ASSERT_EQ(parse({}, options), "");
    EXPECT_EQ(options.machine.board, "quarl");
    EXPECT_EQ(options.machine.chip, "");
    EXPECT_EQ(options.machine.window_segment, 0xD000);
    EXPECT_EQ(options.flash_path, "zelkov-sim.rom");
    EXPECT_EQ(options.trace_path, "");
    EXPECT_FALSE(options.stats);
    EXPECT_FALSE(options.help);
    EXPECT_EQ(options.system_args, System{"zelkov-sim"});
}

TEST(SimOptions, GoodCommandLines) {
    // A row spells out the whole result, defaults included, so it also shows that an option left
    // out of the line keeps its default while others are set.
    struct Case {
        std::vector<std::string> words;
        std::string board;
        std::string chip;
        uint16_t window;
        std::string flash;
        std::string trace;
        bool stats;
        System system;
    };
    // Window segments are hex without a prefix, in either case: c800 gives 0xC800. A bare -- is
    // dropped and ends the emulator's options, so of two in a row the second goes to the system. A
    // file whose name begins with dashes is accepted when written with ./ in front, whether the
    // value follows an equals sign or stands as its own word.
    const Case cases[] = {
        {{"--board", "morva", "-R"},
         "morva",
         "",
         0xD000,
         "zelkov-sim.rom",
         "",
         false,
         {"zelkov-sim", "-R"}},
        {{"--board=kvtr", "--window=c800", "--", "--x"},
         "kvtr",
         "",
         0xC800,
         "zelkov-sim.rom",
         "",
         false,
         {"zelkov-sim", "--x"}},
        {{"--board", "prom", "--window", "D800", "-P:D8"},
         "prom",
         "",
         0xD800,
         "zelkov-sim.rom",
         "",
         false,
         {"zelkov-sim", "-P:D8"}},
        // The first word that is not the emulator's ends its options.
        {{"--chip", "am29f010", "--flash", "a.rom", "--trace=t.txt", "--stats", "-Q", "--board",
          "x"},
         "quarl",
         "am29f010",
         0xD000,
         "a.rom",
         "t.txt",
         true,
         {"zelkov-sim", "-Q", "--board", "x"}},
        {{"--", "--", "x"},
         "quarl",
         "",
         0xD000,
         "zelkov-sim.rom",
         "",
         false,
         {"zelkov-sim", "--", "x"}},
        {{"--flash=./--odd.rom", "/c"},
         "quarl",
         "",
         0xD000,
         "./--odd.rom",
         "",
         false,
         {"zelkov-sim", "/c"}},
        {{"--flash", "./--odd.rom"}, "quarl", "", 0xD000, "./--odd.rom", "", false, {"zelkov-sim"}},
    };
    for (const Case& c : cases) {
        hosted::SimOptions options;
        const std::string where = ::testing::PrintToString(c.words);
        // A refused row stops the whole test, since the fields compared below would mean nothing.
        // The text in where tells which row it was.
        ASSERT_EQ(parse(c.words, options), "") << where;
        EXPECT_EQ(options.machine.board, c.board) << where;
        EXPECT_EQ(options.machine.chip, c.chip) << where;
        EXPECT_EQ(options.machine.window_segment, c.window) << where;
        EXPECT_EQ(options.flash_path, c.flash) << where;
        EXPECT_EQ(options.trace_path, c.trace) << where;
        EXPECT_EQ(options.stats, c.stats) << where;
        EXPECT_EQ(options.system_args, c.system) << where;
    }
}

// Unlike the other options that take a value, --fault may be repeated, and each use adds to what
// is already set. In --fault=protect=1C000 the first equals sign ends the option's name and the
// second belongs to the fault. Offsets are hex with or without 0x, so 0x10 is sixteen, and id=8920
// becomes 0x8920.
TEST(SimOptions, FaultsAccumulate) {
    hosted::SimOptions options;
    ASSERT_EQ(parse({"--fault", "v86", "--fault=protect=1C000", "--fault", "erase-fail=0x10",
                     "--fault", "id=8920", "--fault", "smi-locked"},
                    options),
              "");
    const sim::Faults& faults = options.machine.faults;
    EXPECT_TRUE(faults.v86);
    EXPECT_TRUE(faults.smi_locked);
    EXPECT_EQ(faults.chip.protect, std::vector<uint32_t>{0x1C000});
    EXPECT_EQ(faults.chip.erase_fail, std::vector<uint32_t>{0x10});
    EXPECT_EQ(faults.chip.id, 0x8920);

    // A second object on another board is needed, as jumper-off is refused for the default quarl.
    hosted::SimOptions morva;
    ASSERT_EQ(parse({"--board", "morva", "--fault", "jumper-off"}, morva), "");
    EXPECT_TRUE(morva.machine.faults.jumper_off);
}

TEST(SimOptions, MaxTimeInSecondsOfEmulatedTime) {
    struct Case {
        std::string value;
        std::optional<uint64_t> ns;  // none: refused
    };
    // The limit is kept in whole nanoseconds: 0.5 s gives 500,000,000, and nine decimals reach the
    // smallest limit, 1 ns, so a tenth decimal is refused. The largest, 1000000000 s, is 10^18 ns
    // and fits in 64 bits; half a second more is out of range. Digits are required on both sides
    // of a point, and signs and exponents are not taken.
    const Case cases[] = {
        {"10", 10'000'000'000},
        {"0.5", 500'000'000},
        {"0.000000001", 1},
        {"1000000000", 1'000'000'000'000'000'000},
        {"0", std::nullopt},
        {"0.0", std::nullopt},
        {"1000000000.5", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"-1", std::nullopt},
        {"1e3", std::nullopt},
        {"0.0000000001", std::nullopt},
    };
    for (const Case& c : cases) {
        hosted::SimOptions options;
        const std::string reason = parse({"--max-time", c.value}, options);
        // Asks whether a value is expected at all, not whether it is nonzero; zero seconds stands
        // among the refused rows.
        if (c.ns) {
            EXPECT_EQ(reason, "") << c.value;
            EXPECT_EQ(options.max_time_ns, c.ns) << c.value;
        } else {
            EXPECT_EQ(reason,
                      "--max-time takes seconds of emulated time, more than 0 and at most "
                      "1000000000 (such as 10 or 0.5), not '" +
                          c.value + "'")
                << c.value;
        }
    }
}

TEST(SimOptions, HelpIsAnOption) {
    hosted::SimOptions options;
    ASSERT_EQ(parse({"--help"}, options), "");
    EXPECT_TRUE(options.help);
}

// Only the start of each message is compared, as far as the row's text goes. A row can therefore
// stop at unknown board 'tandy' and leave the rest of the wording free, while a row that quotes
// the advice pins that too.
TEST(SimOptions, BadCommandLines) {
    struct Case {
        std::vector<std::string> words;
        std::string reason;
    };
    // Some refusals depend on the line as a whole. With --fault smi-locked ahead of --board
    // tavrek, the message names the tavrek, so the fault is judged against the board that comes
    // after it. Offsets are held against the size of the chip in use: hex 80000 is 524288, the
    // first byte past a 512 KB am29f040, and hex 20000 is the first past a 128 KB am29f010.
    const Case cases[] = {
        {{"--nope"}, "unknown option '--nope'"},
        {{"--board"}, "--board needs a value: --board NAME"},
        {{"--board", "tandy"}, "unknown board 'tandy'"},
        {{"--chip=am29f999"}, "unknown chip 'am29f999'"},
        {{"--flash="}, "--flash needs a file name"},
        {{"--trace="}, "--trace needs a file name"},
        {{"--stats=1"}, "--stats takes no value"},
        {{"--help=me"}, "--help takes no value"},
        {{"--window", "D000"}, "--window is a card's jumper; the quarl is not a card"},
        {{"--board", "prom", "--window", "E000"},
         "--window must be C800, D000 or D800, not 'E000'"},
        {{"--board", "kvtr", "--window=xyz"}, "--window must be C800, D000 or D800, not 'xyz'"},
        {{"--fault", "melted"}, "--fault unknown fault 'melted'"},
        {{"--fault", "protect"}, "--fault protect needs a hex offset"},
        {{"--fault", "smi-locked", "--board", "tavrek"},
         "--fault smi-locked applies only to the Quarl boards (quarl, quarl-old, quarl-594), not "
         "to the tavrek"},
        {{"--fault", "jumper-off"},
         "--fault jumper-off applies only to the Morva (morva), not to the quarl"},
        {{"--board", "morva", "--fault", "protect=100"},
         "--fault protect: the i28f020 has no sector protection"},
        {{"--chip", "am28f010", "--fault", "protect=0"},
         "--fault protect: the am28f010 has no sector protection"},
        {{"--board", "morva", "--fault", "stuck=0"},
         "--fault stuck: the i28f020 has no embedded operations"},
        {{"--fault", "stuck=80000"}, "--fault stuck=80000 lies beyond the am29f040 (512 KB)"},
        {{"--trace-filter", "ports"}, "--trace-filter needs --trace FILE"},
        {{"--trace", "t.txt", "--trace-filter", "ports,disk"},
         "--trace-filter unknown trace class 'disk'"},
        {{"--fault", "program-fail=80000"},
         "--fault program-fail=80000 lies beyond the am29f040 (512 KB)"},
        {{"--chip", "am29f010", "--fault", "erase-fail=20000"},
         "--fault erase-fail=20000 lies beyond the am29f010 (128 KB)"},
        // An option is never taken as the one before's value.
        {{"--trace", "--exe", "C"},
         "--trace needs a value, not the option '--exe': --trace FILE (a file named so is "
         "written ./--exe)"},
        {{"--flash=--odd.rom"},
         "--flash needs a value, not the option '--odd.rom': --flash FILE (a file named so is "
         "written ./--odd.rom)"},
        {{"--board", "--chip", "am29f010"},
         "--board needs a value, not the option '--chip': --board NAME"},
        // Given twice, an option is refused rather than the last one taken.
        {{"--trace", "a.txt", "--trace=b.txt"}, "--trace is given twice; it is taken once"},
        {{"--trace", "a.txt", "--trace-filter", "ports", "--trace-filter", "cpu"},
         "--trace-filter is given twice"},
        {{"--flash", "a.rom", "--flash", "b.rom"}, "--flash is given twice"},
        {{"--board", "morva", "--board", "pellion"}, "--board is given twice"},
        {{"--chip", "am29f010", "--chip=am29f040"}, "--chip is given twice"},
        {{"--max-time", "1", "--max-time", "2"}, "--max-time is given twice"},
        // What DOS cannot pass, zelkov is not given in either build.
        {{"-Q", "-F:a b.bin"},
         "the argument '-F:a b.bin' cannot reach a DOS program: DOS splits on blanks"},
        {{"-F:a\tb.bin"}, "the argument '-F:a\tb.bin' cannot reach a DOS program"},
        {{"-F:a\rb.bin"}, "the argument '-F:a\rb.bin' cannot reach a DOS program"},
        {{"-Q", ""}, "the argument '' cannot reach a DOS program"},
    };
    for (const Case& c : cases) {
        hosted::SimOptions options;
        const std::string reason = parse(c.words, options);
        // The full reason is printed on failure, because the comparison itself shows no more than
        // the shortened text.
        EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason)
            << ::testing::PrintToString(c.words) << " gave: " << reason;
    }
}

TEST(SimOptions, UsageNamesEveryOptionBoardChipAndFault) {
    const std::string usage = hosted::sim_usage();
    for (const char* option :
         {"--board NAME", "--chip NAME", "--flash FILE", "--window SEG", "--fault F",
          "--trace FILE", "--trace-filter LIST", "--stats", "--help"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    for (const sim::BoardInfo& board : sim::board_catalog()) {
        // The line break, two blanks and closing blank tie the match to a whole name at the start
        // of a row. Without the closing blank, the row for quarl-old would also satisfy the search
        // for quarl.
        EXPECT_NE(usage.find("\n  " + std::string(board.name) + " "), std::string::npos)
            << board.name;
        EXPECT_NE(usage.find(std::string(board.description)), std::string::npos);
    }
    for (const sim::ChipInfo& chip : sim::chip_catalog()) {
        EXPECT_NE(usage.find("\n  " + std::string(chip.name) + " "), std::string::npos)
            << chip.name;
    }
    for (const char* fault :
         {"v86", "smi-locked", "jumper-off", "absent", "id=MMDD", "protect=OFFSET",
          "erase-fail=OFFSET", "program-fail=OFFSET", "stuck=OFFSET", "erase-stuck=OFFSET"}) {
        EXPECT_NE(usage.find(fault), std::string::npos) << fault;
    }
    for (const sim::TraceClass& trace_class : sim::trace_classes()) {
        EXPECT_NE(usage.find("\n  " + std::string(trace_class.name) + " "), std::string::npos)
            << trace_class.name;
    }
    // Codes 70 and 71 are those a launch gives for a halted machine and for a crashed one. The
    // line break and blanks around each keep it from matching digits inside other text.
    for (const char* code : {"\n  64  ", "\n  70  ", "\n  71  ", "\n  72  ", "\n  74  "}) {
        EXPECT_NE(usage.find(code), std::string::npos) << code;
    }
}

}  // namespace
