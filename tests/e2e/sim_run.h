// Runs the zelkov-sim binary as a user would: in a directory of its own, with
// standard input from a text (never a terminal), and its exit code, standard
// output and standard error kept apart.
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
SimRun run_sim(std::vector<std::string> args, std::string stdin_text = "",
               std::shared_ptr<TempDir> dir = nullptr);
// The same with another build of the launcher.
SimRun run_sim_binary(const std::string& binary, std::vector<std::string> args,
                      std::string stdin_text = "", std::shared_ptr<TempDir> dir = nullptr);
