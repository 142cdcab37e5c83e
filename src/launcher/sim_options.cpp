// Parsing and explaining the emulator's options.
#include "launcher/sim_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "launcher/guest_run.h"
#include "sim/x86/dos.h"

namespace hosted {
namespace {

// Turns the launcher's argv into a checked SimOptions in two passes. parse_sim_options walks the
// leading words that begin with "--", looks each name up in kOptions and calls that row's apply
// function, which judges the value by itself and stores it through this struct. check then runs
// once, after the last word, since faults, offsets, the window and the trace filter can only be
// judged against the final board, chip and trace path. Both passes report a refusal as a non-empty
// string and stop at the first one. The help text is built from the same option table the parser
// searches.
struct Request {
    SimOptions& options;
    bool window_given = false;
    std::vector<std::string> faults;
    std::optional<std::string> trace_filter;
    std::vector<std::string_view> given;  // the options seen so far
};

using Apply = std::string (*)(Request& request, std::string_view value);

// One row of kOptions, filled in by position, so a row that leaves out the last member is not
// repeatable. value_name does double duty: it is printed in the help and in error messages, and
// its emptiness tells the parser not to take the next word as a value.
struct Option {
    std::string_view name;
    std::string_view value_name;  // empty: the option takes no value
    std::string_view help;        // lines after the first begin with '\n'
    Apply apply;
    bool repeatable = false;  // else given twice is refused, not the last one taken
};

// The match is exact and case-sensitive. The result is null for an unknown name, which apply_board
// turns into a refusal and check tests again for the board that is finally configured.
const sim::BoardInfo* find_board(std::string_view name) {
    const auto boards = sim::board_catalog();
    const auto it = std::find_if(boards.begin(), boards.end(),
                                 [name](const sim::BoardInfo& b) { return b.name == name; });
    return it == boards.end() ? nullptr : &*it;
}

// Takes one to eight digits of either case and no prefix, so "0xD000" is refused at its 'x'. Null
// means no number, which keeps a bad text apart from a valid zero.
std::optional<uint32_t> parse_hex(std::string_view text) {
    // Eight digits are 32 bits, so with this limit the shift below can never push a digit out of
    // value.
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        // Each digit moves the earlier ones up four bits: "D800" goes through D, D8 and D80 to
        // D800.
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Like every apply function, returns an empty string when the value was taken and the full text of
// the refusal otherwise. Only the name is looked at here; whether the board suits the chip, the
// window and the faults waits for check, so the options may come in any order.
std::string apply_board(Request& request, std::string_view value) {
    if (find_board(value) == nullptr) {
        return "unknown board " + quoted(value) + " (--help lists them)";
    }
    request.options.machine.board = value;
    return {};
}

// An explicit chip overrides the board's own in configured_chip, whichever of the two options came
// first.
std::string apply_chip(Request& request, std::string_view value) {
    if (sim::find_chip(value) == nullptr) {
        return "unknown chip " + quoted(value) + " (--help lists them)";
    }
    request.options.machine.chip = value;
    return {};
}

std::string apply_flash(Request& request, std::string_view value) {
    if (value.empty()) {
        return "--flash needs a file name";
    }
    request.options.flash_path = value;
    return {};
}

// The only segments --window takes; the refusal in apply_window and the help row spell the same
// three out and must change with this list.
constexpr uint16_t kWindows[] = {0xC800, 0xD000, 0xD800};

std::string apply_window(Request& request, std::string_view value) {
    const std::optional<uint32_t> segment = parse_hex(value);
    // The test for a missing value comes first because the search dereferences it. Numbers are
    // compared, not spellings, so "d000" and "0000D000" are both taken as D000.
    if (!segment ||
        std::find(std::begin(kWindows), std::end(kWindows), *segment) == std::end(kWindows)) {
        return "--window must be C800, D000 or D800, not " + quoted(value);
    }
    // The cast loses nothing, since the value has just been found among the 16-bit entries of
    // kWindows.
    request.options.machine.window_segment = static_cast<uint16_t>(*segment);
    // Recorded apart from the segment, because a given D000 could not be told from the default by
    // its value, and check must refuse any explicit window on a board that is not a card.
    request.window_given = true;
    return {};
}

// Only collects the text, as this option may be repeated. check parses the faults in the order
// given, so a malformed one is reported after any error in the options themselves, even one
// further right.
std::string apply_fault(Request& request, std::string_view value) {
    request.faults.emplace_back(value);
    return {};
}

std::string apply_trace(Request& request, std::string_view value) {
    if (value.empty()) {
        return "--trace needs a file name";
    }
    request.options.trace_path = value;
    return {};
}

// Kept as text until check, since --trace may still follow. Even an empty value sets the optional,
// so "--trace-filter=" is still held to need --trace and is still parsed.
std::string apply_trace_filter(Request& request, std::string_view value) {
    request.trace_filter = value;
    return {};
}

std::string apply_exe(Request& request, std::string_view value) {
    if (value.empty()) {
        return "--exe needs a file name";
    }
    // Asked before the file is touched: when the guest CPU is missing, no program could run, and
    // that reason matters more than anything wrong with the file.
    if (std::string missing = hosted::guest_cpu_missing(); !missing.empty()) {
        return missing;
    }
    // stat and access need a terminated string, which a string_view does not promise.
    const std::string path(value);
    struct stat status;
    // stat follows symbolic links, so a link to a program is judged by its target. access adds the
    // read permission, which stat does not test.
    if (stat(path.c_str(), &status) != 0 || access(path.c_str(), R_OK) != 0) {
        return "cannot read the program " + quoted(value) + ": " + std::strerror(errno);
    }
    // A directory, a FIFO or a device holds no program, and may never end.
    if (!S_ISREG(status.st_mode)) {
        return "the program " + quoted(value) + " is not a regular file";
    }
    // Comes after the regular-file test, because st_size tells the length of the contents only for
    // such a file.
    if (std::string refused =
            sim::x86::com_size_refusal(path, static_cast<uint64_t>(status.st_size));
        !refused.empty()) {
        return refused;
    }
    request.options.exe_path = value;
    return {};
}

// Seconds with up to nine decimals, more than none and at most a thousand
// million, in nanoseconds.
std::optional<uint64_t> parse_seconds(std::string_view text) {
    constexpr uint64_t kMaxSeconds = 1'000'000'000;
    // Without a point, find gives npos: substr then makes whole the entire text, and the
    // conditional below leaves fraction empty.
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto all_digits = [](std::string_view digits) {
        return std::all_of(digits.begin(), digits.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    // Both sides of a point need a digit, so ".5" and "1." are refused, and so are signs and
    // exponents, which are no digits. Ten digits at most keep stoull from overflowing and
    // throwing; nine decimals are as fine as a nanosecond goes.
    if (whole.empty() || whole.size() > 10 || !all_digits(whole) || fraction.size() > 9 ||
        !all_digits(fraction) || (point != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    const uint64_t seconds = std::stoull(std::string(whole));
    uint64_t ns = 0;
    // Pads the fraction with zeros to nine digits while reading it: "5" becomes 500000000 and "05"
    // becomes 050000000, so the position of each digit counts, not only its value.
    for (size_t i = 0; i < 9; ++i) {
        ns = ns * 10 + static_cast<uint64_t>(i < fraction.size() ? fraction[i] - '0' : 0);
    }
    // The upper limit itself is allowed but nothing past it: 1000000000 passes and 1000000000.5
    // does not. The sum is zero only when both parts are, which refuses "0" and "0.000".
    if (seconds > kMaxSeconds || (seconds == kMaxSeconds && ns != 0) || seconds + ns == 0) {
        return std::nullopt;
    }
    // At most 10^18, well within 64 bits. "10.25" gives 10 * 1000000000 + 250000000 = 10250000000.
    return seconds * 1'000'000'000 + ns;
}

std::string apply_max_time(Request& request, std::string_view value) {
    // A refused value leaves the optional empty, which is also how no limit is expressed; it is
    // the returned error that keeps the run from starting without one.
    request.options.max_time_ns = parse_seconds(value);
    if (!request.options.max_time_ns) {
        return "--max-time takes seconds of emulated time, more than 0 and at most 1000000000 "
               "(such as 10 or 0.5), not " +
               quoted(value);
    }
    return {};
}

std::string apply_stats(Request& request, std::string_view) {
    request.options.stats = true;
    return {};
}

// Only sets a flag: the parse goes on, and check still runs, so a bad option elsewhere on the line
// is reported in place of the help.
std::string apply_help(Request& request, std::string_view) {
    request.options.help = true;
    return {};
}

std::string apply_version(Request& request, std::string_view) {
    request.options.version = true;
    return {};
}

// Searched by exact name and printed by sim_usage in this order. A new option needs only a row
// here and its apply function; one that takes a file should have "FILE" as its value name, since
// the parser adds its hint about ./--name for that spelling alone.
constexpr Option kOptions[] = {
    {"board", "NAME", "the board or card to emulate (default quarl)", apply_board},
    {"chip", "NAME", "the flash chip (default: the board's own)", apply_chip},
    {"flash", "FILE",
     "the chip's contents, written through (default zelkov-sim.rom;"
     "\na missing file is made from the chip's factory image)",
     apply_flash},
    {"window", "SEG", "a card's jumpered window: C800, D000 (default) or D800", apply_window},
    {"fault", "F", "a fault of the emulated hardware (below); may be repeated", apply_fault, true},
    {"trace", "FILE",
     "write every bus event to FILE, one a line (a whole-chip -B on"
     "\nthe Am29F040 writes about 1.1 GB of it); an existing FILE that"
     "\nis not empty is refused unless it holds an earlier trace",
     apply_trace},
    {"trace-filter", "LIST", "trace only these classes of events (below), comma-separated",
     apply_trace_filter},
    {"exe", "FILE",
     "run the DOS program FILE (ZELKOV.COM) on the emulated PC's x86 CPU"
     "\ninstead of the hosted build; FILE must be a regular file of"
     "\nat most 65278 bytes",
     apply_exe},
    {"max-time", "SECONDS",
     "end the run once the emulated PC's clock reaches SECONDS (exit 76);"
     "\nkeys awaited at a prompt take no emulated time",
     apply_max_time},
    {"stats", "",
     "on exit, show the emulated time, the access counts and every flash"
     "\naccess made with the cache on or interrupts enabled; under --exe,"
     "\nalso how deep the program's stack went",
     apply_stats},
    {"help", "", "show this text", apply_help},
    {"version", "", "show zelkov-sim's version", apply_version},
};

struct FaultHelp {
    std::string_view form;
    std::string_view help;
};

// Text for the help and nothing else: faults are accepted by sim::add_fault, so a row here does
// not make a fault exist, and a new fault stays out of the help until it is given a row. Line
// breaks carry no blanks, as help_entry indents the lines.
constexpr FaultHelp kFaultHelp[] = {
    {"v86", "a memory manager runs: virtual-8086 mode, not real mode"},
    {"smi-locked", "an SMI handler guards the flash (Quarl boards)"},
    {"jumper-off", "the flash write jumper is off (Morva)"},
    {"absent", "no chip answers: the bus floats"},
    {"id=MMDD", "the chip answers an unknown maker and device"},
    {"protect=OFFSET", "the sector holding OFFSET is protected (29F0x0 chips)"},
    {"erase-fail=OFFSET", "the byte at OFFSET never erases"},
    {"program-fail=OFFSET", "the byte at OFFSET never takes a new value"},
    {"stuck=OFFSET", "programming the byte at OFFSET never ends (no DQ5)"},
    {"erase-stuck=OFFSET", "erasing the sector holding OFFSET never ends (no DQ5)"},
    {"write-protect",
     "zelkov's disk is write-protected: no file made, written,\n"
     "deleted or renamed"},
    {"disk-full=BYTES", "zelkov's disk takes BYTES more, then writes come short"},
    {"bad-sector=NAME@OFFSET", "reading zelkov's file NAME at OFFSET is a data error"},
    {"not-ready=N",
     "from its N-th file call (decimal) on, zelkov's drive is not\n"
     "ready: the floppy taken out"},
    {"break=MS", "Ctrl-Break is pressed at emulated time MS (milliseconds)"},
    {"power-off=N", "the power fails at the Nth write to the flash chip"},
    {"power-off-at=US", "the power fails at emulated time US microseconds"},
};

// Appended to the help as it stands, without passing through help_entry, so it has to carry its
// own indentation and line ends.
constexpr std::string_view kExitHelp =
    "\nExit codes: zelkov's own, or the emulator's:\n"
    "  64  a bad emulator option (a value that begins with --, an option given\n"
    "      twice, an --exe FILE that is no program file), a flash or trace file\n"
    "      that cannot be used (one that another run holds, no room for it, or a\n"
    "      trace over a file that holds something else), or zelkov switches DOS\n"
    "      could not pass (longer than its 126 characters, or a word that is\n"
    "      empty or holds a blank, tab or CR); zelkov does not start\n"
    "  70  the machine halted: a flash access was left open\n"
    "  71  the emulated machine crashed: an interrupt or SMI taken while the BIOS\n"
    "      area showed the flash, a program spinning on a cached line, or a machine\n"
    "      left unlike the one found at power-on (the line before says what)\n"
    "  72  zelkov reached the flash with the cache on or interrupts enabled\n"
    "  74  the run ended normally, but the trace could not be written (output\n"
    "      that cannot be written to standard output is dropped, the run goes on\n"
    "      and keeps its code, and the last line says so)\n"
    "  75  the power failed (--fault power-off): the lines before say what the\n"
    "      flash holds and whether the board would still start\n"
    "  76  the run reached --max-time and was stopped there\n";

// Faults that exist on some boards only.
struct BoardFault {
    std::string_view name;
    // A pointer to member, so that one loop in check can test every such fault without naming it.
    bool sim::Faults::*flag;
    // Unused places stay empty and match no named board, so a fault may list one to three boards;
    // a fourth needs a larger array. where says the same in words for the refusal and must be kept
    // in step.
    std::string_view boards[3];
    std::string_view where;
};

constexpr BoardFault kBoardFaults[] = {
    {"smi-locked",
     &sim::Faults::smi_locked,
     {"quarl", "quarl-old", "quarl-594"},
     "the Quarl boards (quarl, quarl-old, quarl-594)"},
    {"jumper-off", &sim::Faults::jumper_off, {"morva"}, "the Morva (morva)"},
};

// Ties a fault's name to the list of offsets that add_fault fills, so that check can apply one
// range test to all of them. bulk_erase_lacks completes the sentence "the chip has no ..." in the
// refusal.
struct OffsetFault {
    std::string_view name;
    std::vector<uint32_t> sim::ChipFaults::*offsets;
    std::string_view bulk_erase_lacks;  // empty: the fault fits every chip
};

constexpr OffsetFault kOffsetFaults[] = {
    {"protect", &sim::ChipFaults::protect, "sector protection"},
    {"erase-fail", &sim::ChipFaults::erase_fail, ""},
    {"program-fail", &sim::ChipFaults::program_fail, ""},
    {"stuck", &sim::ChipFaults::stuck, "embedded operations"},
    {"erase-stuck", &sim::ChipFaults::erase_stuck, "embedded operations"},
};

std::string hex(uint32_t value) {
    // Room for the eight digits of the largest value and the terminator. No leading zeros or
    // prefix are written, so an offset shows in the hex form the user types: 1F000.
    char text[12];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// DOS hands a program its switches as one command tail, joined by blanks,
// of at most 126 characters: in both builds, zelkov takes only what DOS can
// pass.
constexpr size_t kCommandTailLimit = 126;

std::string check_command_tail(std::span<const std::string> switches) {
    // Starts with the blanks that will join the words, one fewer than there are words. The empty
    // case is kept apart because size() - 1 would wrap to a huge number. Words of 60 and 65
    // characters come to 1 + 60 + 65 = 126, which just fits.
    size_t length = switches.empty() ? 0 : switches.size() - 1;
    for (const std::string& word : switches) {
        // A word DOS could not pass at all is refused before the total is judged, so that its own
        // reason is shown, not the length.
        if (std::string refused = sim::x86::argument_refusal(word); !refused.empty()) {
            return refused;
        }
        length += word.size();
    }
    if (length <= kCommandTailLimit) {
        return {};
    }
    return "the zelkov switches come to " + std::to_string(length) +
           " characters; a DOS command line holds at most " + std::to_string(kCommandTailLimit);
}

// What can only be judged once the board, the chip and every fault are known.
std::string check(Request& request) {
    sim::MachineConfig& machine = request.options.machine;
    const sim::BoardInfo* board = find_board(machine.board);
    const sim::ChipInfo* chip = configured_chip(machine);
    // Names given as options were looked up when they were applied, so this catches what was not:
    // the default board, or a board whose own chip is not in the catalogue. Everything below, and
    // run_emulated later, uses both without asking again.
    if (board == nullptr || chip == nullptr) {
        return "the board " + quoted(machine.board) + " has no chip the emulator knows";
    }
    if (request.window_given && !board->is_card) {
        return "--window is a card's jumper; the " + std::string(board->name) +
               " is not a card (kvtr and prom are)";
    }
    // The first element is argv[0], which is no switch and takes no room in the tail.
    // parse_sim_options puts it there before anything else, so there is always one element to
    // skip.
    if (std::string error = check_command_tail(std::span(request.options.system_args).subspan(1));
        !error.empty()) {
        return error;
    }
    if (request.trace_filter) {
        if (request.options.trace_path.empty()) {
            return "--trace-filter needs --trace FILE";
        }
        if (std::string error =
                sim::parse_trace_filter(*request.trace_filter, request.options.trace_kinds);
            !error.empty()) {
            return "--trace-filter " + error + " (--help lists them)";
        }
    }
    // Must come before the two loops below: they read machine.faults, which is filled here, and
    // would find nothing to refuse if they ran first.
    for (const std::string& text : request.faults) {
        if (std::string error = sim::add_fault(text, machine.faults); !error.empty()) {
            return "--fault " + error;
        }
    }
    // A fault that is not set is passed over, so the board matters only for those asked for:
    // smi-locked with the board morva is refused, and without the fault the morva goes through.
    for (const BoardFault& fault : kBoardFaults) {
        if (machine.faults.*fault.flag &&
            std::find(std::begin(fault.boards), std::end(fault.boards), board->name) ==
                std::end(fault.boards)) {
            return "--fault " + std::string(fault.name) + " applies only to " +
                   std::string(fault.where) + ", not to the " + std::string(board->name);
        }
    }
    for (const OffsetFault& fault : kOffsetFaults) {
        // The same offsets are judged twice: first whether this kind of chip can have the fault at
        // all, then whether each offset lies on the chip.
        const std::vector<uint32_t>& offsets = machine.faults.chip.*fault.offsets;
        if (!offsets.empty() && !fault.bulk_erase_lacks.empty() &&
            chip->kind == sim::ChipKind::kBulkErase) {
            return "--fault " + std::string(fault.name) + ": the " + std::string(chip->name) +
                   " has no " + std::string(fault.bulk_erase_lacks);
        }
        for (const uint32_t offset : offsets) {
            // Offsets count from 0, so one equal to the size is already outside: on a chip of 128
            // KB, 1FFFF is the last one taken and 20000 is refused.
            if (offset >= chip->size) {
                return "--fault " + std::string(fault.name) + "=" + hex(offset) +
                       " lies beyond the " + std::string(chip->name) + " (" +
                       std::to_string(chip->size / 1024) + " KB)";
            }
        }
    }
    return {};
}

std::string padded(std::string text, size_t width) {
    // Grows a text that fills the width by one blank, so that two columns never run together: at
    // width 5, "abc" gets two blanks and "abcde" gets one. Nothing is ever cut.
    text.resize(std::max(width, text.size() + 1), ' ');
    return text;
}

// One entry of a list in the help: the form, then its help indented to
// width on every line; a long form has its help on the next line.
std::string help_entry(std::string form, std::string_view help_text, size_t width) {
    std::string help(help_text);
    // Each search resumes just past the line break found, and what is inserted there is blanks, so
    // no break is met twice. The extra 2 stands for the blanks before the form.
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
        help.insert(at + 1, 2 + width, ' ');
    }
    // The added line has one blank fewer than the others because padded, finding the form longer
    // than width, appends one more. At width 17 that is 1 + 17 + 1 = 19 columns, the same as the 2
    // + 17 of the other lines. "--max-time SECONDS", with 18 characters, is laid out this way.
    if (form.size() >= width) {
        form += "\n" + std::string(1 + width, ' ');
    }
    return "  " + padded(form, width) + help + "\n";
}

}  // namespace

// On a refusal options may be partly filled, so the caller must not run with it. What follows the
// emulator's own options is copied without being interpreted, and only check looks at it, as a DOS
// command tail.
std::string parse_sim_options(std::span<const std::string> argv, SimOptions& options) {
    Request request{options, false, {}, std::nullopt, {}};
    options.system_args.assign(1, argv.empty() ? std::string("zelkov-sim") : argv[0]);
    size_t i = 1;
    for (; i < argv.size(); ++i) {
        std::string_view word = argv[i];
        // The first word without "--" ends the emulator's options for good: in "-B --stats" both
        // words go to the system.
        if (!word.starts_with("--")) {
            break;
        }
        // Tested before the prefix is removed, since it would leave an empty name. The index moves
        // past the separator so that the system never sees it.
        if (word == "--") {
            ++i;
            break;
        }
        word.remove_prefix(2);
        // Only the first '=' divides name from value, so "--fault=erase-fail=1F000" gives the name
        // "fault" and the value "erase-fail=1F000".
        const size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                         [name](const Option& o) { return o.name == name; });
        if (option == std::end(kOptions)) {
            return "unknown option '--" + std::string(name) + "' (--help lists them)";
        }
        const std::string spelled = "--" + std::string(name);
        if (!option->repeatable && std::find(request.given.begin(), request.given.end(),
                                             option->name) != request.given.end()) {
            return spelled + " is given twice; it is taken once";
        }
        request.given.push_back(option->name);
        // Empty until a value is seen, which keeps "--stats=" (refused, a value was given) apart
        // from "--stats", and "--flash=" (an empty name, refused by apply_flash) apart from a
        // "--flash" that takes the next word.
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) {
            value = word.substr(equals + 1);
        }
        if (option->value_name.empty()) {
            if (value) {
                return spelled + " takes no value";
            }
        } else if (!value) {
            if (i + 1 == argv.size()) {
                return spelled + " needs a value: " + spelled + " " +
                       std::string(option->value_name);
            }
            // Steps over the word taken, so the loop goes on after it and does not read it as an
            // option or as the first switch.
            value = argv[++i];
        }
        // An option where its value should be: --trace --exe X.  A file
        // named so is written ./--name.
        if (value && value->starts_with("--")) {
            return spelled + " needs a value, not the option " + quoted(*value) + ": " + spelled +
                   " " + std::string(option->value_name) +
                   (option->value_name == "FILE"
                        ? " (a file named so is written ./" + std::string(*value) + ")"
                        : "");
        }
        if (std::string error = option->apply(request, value.value_or("")); !error.empty()) {
            return error;
        }
    }
    options.system_args.insert(options.system_args.end(), argv.begin() + i, argv.end());
    return check(request);
}

// The one place where the chip is chosen: check validates the options against it and run_emulated
// sizes the flash file by it, so the two cannot disagree.
const sim::ChipInfo* configured_chip(const sim::MachineConfig& config) {
    if (!config.chip.empty()) {
        return sim::find_chip(config.chip);
    }
    const sim::BoardInfo* board = find_board(config.board);
    return board == nullptr ? nullptr : sim::find_chip(board->default_chip);
}

std::string sim_usage() {
    constexpr size_t kOptionWidth = 17;
    constexpr size_t kNameWidth = 12;
    // Wide enough for most fault forms on one line; "bad-sector=NAME@OFFSET" has exactly 22
    // characters, and so puts its help on the next line.
    constexpr size_t kFaultWidth = 22;
    std::string text =
        "Usage: zelkov-sim [emulator options] [--] [system switches...]\n"
        "\n"
        "Runs zelkov on an emulated PC.  The leading arguments that begin with \"--\"\n"
        "are the emulator's, as --option VALUE or --option=VALUE; a lone \"--\" ends\n"
        "them.  A value never begins with \"--\" (a file named so is written\n"
        "./--name), and no option but --fault is given twice.  Every other argument\n"
        "goes to zelkov, each a word DOS can pass: not empty, no blank, tab or CR.\n"
        "\n"
        "A run holds its flash file and its trace to its end: another run that names\n"
        "either is refused, and zelkov's own output to one of them (or to the run's\n"
        "own trace) fails with \"Permission denied\".\n"
        "\n"
        "Emulator options:\n";
    for (const Option& option : kOptions) {
        std::string form = "--" + std::string(option.name);
        if (!option.value_name.empty()) {
            form += " " + std::string(option.value_name);
        }
        text += help_entry(form, option.help, kOptionWidth);
    }
    text += "\nBoards and cards:\n";
    for (const sim::BoardInfo& board : sim::board_catalog()) {
        text += "  " + padded(std::string(board.name), kNameWidth) +
                std::string(board.description) + " (flash " + std::string(board.default_chip) +
                ")\n";
    }
    text += "\nChips:\n";
    for (const sim::ChipInfo& chip : sim::chip_catalog()) {
        // The sector size is shown only for chips that erase by sector: 65536 bytes print as "64
        // KB sectors".
        const std::string erase = chip.kind == sim::ChipKind::kSectorErase
                                      ? std::to_string(chip.sector_size / 1024) + " KB sectors"
                                      : "bulk erase";
        text += "  " + padded(std::string(chip.name), kNameWidth) + std::string(chip.part) + ", " +
                std::to_string(chip.size / 1024) + " KB, " + erase + "\n";
    }
    text += "\nFaults (offsets in hex, counts and times in decimal):\n";
    for (const FaultHelp& fault : kFaultHelp) {
        text += help_entry(std::string(fault.form), fault.help, kFaultWidth);
    }
    text += "\nTrace classes (--trace-filter):\n";
    for (const sim::TraceClass& trace_class : sim::trace_classes()) {
        text += "  " + padded(std::string(trace_class.name), kNameWidth + 2) +
                std::string(trace_class.help) + "\n";
    }
    text += kExitHelp;
    return text;
}

}  // namespace hosted
