// Runs the system on an emulated PC and reports how the run ended.
#include "launcher/sim_session.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "hosted/hosted.h"
#include "launcher/guest_run.h"
#include "launcher/run_files.h"
#include "sim/power_verdict.h"

namespace hosted {
namespace {

// Carries one emulated run from the command line to an exit code. launch answers bad options,
// --help and --version itself; otherwise run_emulated takes the files, builds the machine, runs
// the hosted entry or a DOS program on it, and turns each expected way of ending into a code and a
// message. The machine is switched off and the terminal restored before the ending is told.
// Statistics, flash violations and lost output follow, and of these the violations and a failed
// trace can still change the code.
void tell(std::string_view text) {
    write_console(kStandardError, "zelkov-sim: " + std::string(text) + "\n");
}

// Cuts to whole microseconds without rounding: 1234567890 ns gives "1.234567 s".
std::string seconds_text(uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%06llu s",
                  static_cast<unsigned long long>(ns / 1000000000),
                  static_cast<unsigned long long>(ns / 1000 % 1000000));
    return text;
}

void print_stats(sim::Machine& machine, bool hosted_core, const sim::x86::StackUse& stack) {
    const uint64_t us = machine.clock().now_us();
    const sim::Stats& s = machine.stats();
    char text[320];
    // The first line has no "zelkov-sim: " because tell puts it there; the later ones carry it
    // themselves, since tell marks a text only once, however many lines it has.
    std::snprintf(text, sizeof text,
                  "emulated time %llu.%06llu s\n"
                  "zelkov-sim: %llu port accesses, %llu configuration accesses, %llu RAM accesses\n"
                  "zelkov-sim: window %llu reads, %llu writes; flash chip %llu reads, %llu writes",
                  static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000),
                  static_cast<unsigned long long>(s.port_accesses),
                  static_cast<unsigned long long>(s.config_accesses),
                  static_cast<unsigned long long>(s.ram_accesses),
                  static_cast<unsigned long long>(s.window_reads),
                  static_cast<unsigned long long>(s.window_writes),
                  static_cast<unsigned long long>(s.flash_reads),
                  static_cast<unsigned long long>(s.flash_writes));
    tell(text);
    // The two kinds of run have different things to measure: the hosted build counts the work of
    // its own code, while a DOS program is measured by its stack, and a top of zero leaves that
    // line out.
    if (hosted_core) {
        const CoreWork work = core_work();
        const uint64_t ns = work.ns;
        std::snprintf(text, sizeof text,
                      "the core's own code %llu.%06llu s: %llu memory calls, %llu CPU calls, "
                      "%llu bytes moved, %llu messages",
                      static_cast<unsigned long long>(ns / 1000000000),
                      static_cast<unsigned long long>(ns / 1000 % 1000000),
                      static_cast<unsigned long long>(work.memory_calls),
                      static_cast<unsigned long long>(work.cpu_calls),
                      static_cast<unsigned long long>(work.moved_bytes),
                      static_cast<unsigned long long>(work.messages));
        tell(text);
    } else if (stack.top != 0) {
        std::snprintf(text, sizeof text, "the program's stack: %u bytes deep at most, below %04Xh",
                      static_cast<unsigned>(stack.deepest), static_cast<unsigned>(stack.top));
        tell(text);
    }
    if (!machine.violations().empty()) {
        tell("flash accesses with the cache on or interrupts enabled:");
    }
    for (const std::string& violation : machine.violations()) {
        tell("  " + violation);
    }
}

// A run that reached the flash unprotected fails even if it got through:
// on a real board a cached line or an interrupt handler could have met the
// flash.  A halt or a crash keeps its own code.
int judge_violations(const sim::Machine& machine, int code, bool listed) {
    const uint64_t count = machine.violation_count();
    // A power cut keeps its code too, while any other code gives way: with violations counted, a
    // run that ended with 0 or at --max-time returns kExitViolated, and the code it replaces is
    // shown in the message.
    if (count == 0 || code == kExitHalted || code == kExitCrashed || code == kExitPowerCut) {
        return code;
    }
    tell(std::to_string(count) +
         " flash accesses were made with the cache on or interrupts enabled" +
         (listed ? "" : " (--stats lists them)") + "; zelkov's exit code was " +
         std::to_string(code & 0xFF));
    return kExitViolated;
}

struct TraceFile {
    std::FILE* file = nullptr;
    ~TraceFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

// The host's local time of day, which a PC's real-time clock holds when it
// is switched on.
uint32_t host_time_of_day_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // At 13:45:30.250 this is (46800 + 2700 + 30) * 1000 + 250 = 49530250. Even a leap second at
    // the end of the day stays below 86401000, so neither the int arithmetic nor the cast
    // overflows.
    return static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 +
                                 now.tv_nsec / 1000000);
}

// Builds the emulated PC the checked options describe and runs the entry on
// it with options.system_args.
int run_emulated(const SimOptions& options, SystemEntry entry) {
    const sim::ChipInfo* chip = configured_chip(options.machine);  // known: checked by the parse
    // The order of these four matters, as they are destroyed in reverse: the machine goes before
    // the image it was built on, the image before the descriptor that holds the lock on its file,
    // and the trace file is closed last, after the machine that writes to it.
    TraceFile trace;
    HeldFile flash;
    std::optional<sim::FlashImage> image;
    std::unique_ptr<sim::Machine> machine;
    try {
        if (!options.trace_path.empty()) {
            // Done before the flash file is taken, so that a refused trace leaves no new flash
            // file behind.
            trace.file = open_trace_file(options.trace_path, options.flash_path);
        }
        flash = hold_flash_file(options.flash_path, chip->size);
        image.emplace(sim::FlashImage::map_file(options.flash_path, chip->size));
        guard_flash_file(options.flash_path.c_str());
        // A copy, because the options are const and the clock's starting time is known only now,
        // just before the machine is built.
        sim::MachineConfig config = options.machine;
        config.power_on_ms = host_time_of_day_ms();
        machine = std::make_unique<sim::Machine>(config, *image);
    } catch (const std::exception& refused) {
        // Nothing has run yet, so there is no machine to switch off and no terminal to restore;
        // what was already taken is released by its owners.
        tell(refused.what());
        return kExitUsage;
    }
    // The trace, its filter and the deadline are set before the entry is called, so they hold from
    // the first thing the system does.
    machine->trace().write_to(trace.file);
    machine->trace().filter(options.trace_kinds);
    if (options.max_time_ns) {
        machine->set_deadline_ns(*options.max_time_ns);
    }

    // The entry wants writable char pointers, so it gets a copy that the options do not share.
    // argv points into these strings, which must not be added to or replaced until the run is
    // over.
    std::vector<std::string> args = options.system_args;
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    // The usual null after the last argument; the count passed to the entry leaves it out.
    argv.push_back(nullptr);

    attach(machine.get());
    hide_typed_keys();
    int code;
    std::string ending;
    std::optional<sim::PowerCut> power_cut;
    sim::x86::StackUse stack;
    try {
        // The inner block makes an Exit thrown from deep inside count the same as a return, so
        // that after_exit runs for both. Anything after_exit throws is still caught by the outer
        // handlers, like a failure during the run itself.
        try {
            code = options.exe_path.empty() ? entry(static_cast<int>(args.size()), argv.data())
                                            : run_guest(options, *machine, stack);
        } catch (const Exit& exit) {
            code = exit.code;
        }
        machine->after_exit();
    } catch (const std::invalid_argument& refused) {
        code = kExitUsage;
        ending = refused.what();
    } catch (const Halt&) {
        code = kExitHalted;
        ending = "the machine is halted; switch it off and on again";
    } catch (const sim::Crash& crash) {
        code = kExitCrashed;
        ending = std::string("the emulated machine crashed: ") + crash.what();
    } catch (const sim::PastDeadline&) {
        code = kExitOutOfTime;
        ending = "the run reached --max-time, " + seconds_text(machine->deadline_ns()) +
                 " of emulated time, and was stopped there";
    } catch (const sim::PowerCut& cut) {
        code = kExitPowerCut;
        // Copied out of the handler, because the report needs it after the power has been taken
        // away.
        power_cut = cut;
    }
    // The machine is switched off: what the system left open goes with it.
    if (power_cut) {
        power_fail();
    } else {
        power_off();
    }
    // Has to come before write_error is read below, or a failure in the last buffered events would
    // go unnoticed.
    machine->trace().flush();
    restore_terminal();
    if (!ending.empty()) {
        tell(ending);
    }
    if (power_cut) {
        // Below whatever line the run had begun.
        write_console(kStandardError, "\n");
        // The flash as the run left it, which the report sets against its contents at power-on.
        const std::span<const uint8_t> after(image->data(), image->size());
        for (const std::string& line :
             sim::power_cut_report(machine->chip().info(), machine->flash_at_power_on(), after,
                                   *power_cut, !machine->board().info().is_card)) {
            tell(line);
        }
    }
    if (options.stats) {
        print_stats(*machine, options.exe_path.empty(), stack);
    }
    // Cut to the eight bits a process can return, so that the test for 0 below sees what the
    // caller of the process will see: 256 counts as 0 and -1 as 255.
    code = judge_violations(*machine, code & 0xFF, options.stats);
    if (const int error = machine->trace().write_error(); error != 0) {
        tell("cannot write the trace file '" + options.trace_path + "': " + std::strerror(error));
        // A lost trace spoils only a run that was otherwise good; a code that already tells of
        // something else is kept.
        if (code == 0) {
            code = kExitTraceLost;
        }
    }
    // Told last and without touching the code, as lost output does not change how the run itself
    // ended.
    if (const int error = console_lost(kStandardOutput); error != 0) {
        tell("zelkov's output to standard output was lost: it could not be written (" +
             std::string(std::strerror(error)) + ")");
    }
    return code;
}

}  // namespace

int launch(std::span<const std::string> argv, SystemEntry entry) {
    // A write to a pipe whose reader has gone fails (EPIPE) instead of ending
    // the process half way through a flash: the console drops it, the trace
    // says so at the end.
    std::signal(SIGPIPE, SIG_IGN);
    SimOptions options;
    // Comes before the help and version flags are looked at, so a refused command line never
    // prints either.
    if (const std::string error = parse_sim_options(argv, options); !error.empty()) {
        tell(error);
        return kExitUsage;
    }
    if (options.help) {
        write_console(kStandardOutput, sim_usage());
        return 0;
    }
    if (options.version) {
        write_console(kStandardOutput, "zelkov-sim " ZELKOV_VERSION "\n");
        return 0;
    }
    try {
        return run_emulated(options, entry);
    } catch (...) {
        flush_console();  // what the run said before it failed
        throw;
    }
}

}  // namespace hosted
