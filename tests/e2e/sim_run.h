// Runs the zelkov-sim binary as a user would: in a directory of its own, with
// standard input from a text (never a terminal), and its exit code, standard
// output and standard error kept apart.
//
// The build under test is the hosted one, or, when ZELKOV_E2E_EXE names the
// DOS build (ZELKOV.COM), that program run by zelkov-sim --exe; its path on
// the Usage line is shown as zelkov-sim's, so the same expectations hold.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

struct SimRun {
    int exit_code = -1;  // -1 when the run did not exit (killed, or a timeout)
    std::string out;
    std::string err;
    std::shared_ptr<TempDir> dir;  // where it ran; also its TMPDIR
};

// Runs zelkov-sim with args (argv[0] excluded) in dir, or in a new directory
// when none is given.  A run that takes more than 120 s is killed and fails
// the test.
// zelkov-sim, with --exe and the DOS program when that is the build under test.
std::vector<std::string> sim_command();
bool testing_dos_build();
// Why this zelkov-sim cannot run --exe (its own message), or empty when it can.
std::string exe_unavailable();

SimRun run_sim(std::vector<std::string> args, std::string stdin_text = "",
               std::shared_ptr<TempDir> dir = nullptr);
// The same with another build of the launcher.
SimRun run_sim_binary(const std::string& binary, std::vector<std::string> args,
                      std::string stdin_text = "", std::shared_ptr<TempDir> dir = nullptr);
