// The console's time in both builds: a run whose streams are a terminal (the
// board's screen) takes the teletype's time for what it prints, one whose
// streams go to files takes DOS's file writes' time instead, and the rest of
// the run is the same.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/console_time.h"
#include "support/temp_dir.h"
#include "timing/both_builds.h"

namespace {

// zelkov-sim with both standard streams on a new terminal (standard input
// from /dev/null); what the terminal showed.
std::string run_on_terminal(const std::vector<std::string>& args, const TempDir& dir) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(dir.path().c_str()) != 0) {
            _exit(127);
        }
        setenv("TMPDIR", dir.path().c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(ZELKOV_SIM_PATH)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(ZELKOV_SIM_PATH, argv.data());
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    waitpid(pid, nullptr, 0);
    return shown;
}

double seconds_after(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    return at == std::string::npos ? -1 : std::stod(text.substr(at + label.size()));
}

TEST(ConsoleTime, OnTheScreenARunTakesTheTeletypesTimeForWhatItPrints) {
    if (const std::string why = timing::unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string label = "zelkov-sim: emulated time ";
    for (const bool exe : {false, true}) {
        std::vector<std::string> args;
        if (exe) {
            args = {"--exe", ZELKOV_DOS_COM};
        }
        args.insert(args.end(), {"--stats", "--", "-Q", "-R:x.bin"});
        const SimRun filed = run_sim_binary(ZELKOV_SIM_PATH, args, "", std::make_shared<TempDir>());
        TempDir dir;
        const std::string shown = run_on_terminal(args, dir);
        const std::string printed = shown.substr(0, shown.rfind(label));
        ASSERT_NE(printed.find("Read Completed OK!"), std::string::npos) << shown;
        // The terminal shows each line end as CR LF, as DOS writes it.
        sim::ConsoleTime screen;
        const double expected = static_cast<double>(screen.screen_ns(printed)) -
                                static_cast<double>(sim::ConsoleTime::file_ns(printed.size()));
        const double difference =
            (seconds_after(shown, label) - seconds_after(filed.err, label)) * 1e9;
        EXPECT_GT(expected, 5e6) << "a read prints a few lines: milliseconds on the screen";
        EXPECT_LT(std::fabs(difference - expected), 0.02 * expected)
            << (exe ? "--exe" : "hosted") << ": on the screen " << difference / 1e9
            << " s more than to files, the console's time " << expected / 1e9 << " s";
    }
}

}  // namespace
