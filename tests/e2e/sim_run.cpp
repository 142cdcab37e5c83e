/*
 * Runs a simulator as a child process with its three standard streams on pipes and gathers what it
 * did into a SimRun. run_sim puts the arguments chosen by sim_command before the caller's and
 * hands over to run_sim_binary, which spawns the child, closes the child's pipe ends here, lets
 * exchange move the data and then reaps the child. Failing to make a pipe, spawn or poll throws,
 * while a timeout or a fatal signal adds a test failure and leaves exit_code at -1.
 */
#include "sim_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace {

constexpr auto kTimeout = std::chrono::seconds(120);

// The DOS build under test, or null for the hosted build.
const char* dos_program() {
    const char* path = std::getenv("ZELKOV_E2E_EXE");
    // A variable that is set but empty counts as unset and selects the hosted build.
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

// Without the DOS build there is nothing to test against it.
class DosBuildPresent : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* path = dos_program(); path != nullptr && !std::filesystem::exists(path)) {
            GTEST_SKIP() << path
                         << " is not built (the default build makes it where g++ can target -m16)";
        }
    }
};

// GoogleTest owns the environment and deletes it. Registering it in a static initializer puts it
// in place before main runs the tests.
[[maybe_unused]] ::testing::Environment* const dos_build_present =
    ::testing::AddGlobalTestEnvironment(new DosBuildPresent);

// Searching resumes after the inserted text, so a `to` that contains `from` is not expanded again.
// `from` must not be empty, since an empty match is found everywhere and the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Reads errno, so it must be called before anything else can change it.
std::runtime_error failure(std::string_view what) {
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Owns both descriptors, with -1 for a closed end, so closing twice is harmless. Pass it by
// reference: a copy would close the same descriptors again.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps these descriptors out of the child, whose dup2 copies lack the flag.
        // Otherwise the child would hold the write end of its own input and never see its end.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw failure("pipe");
        }
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read_end >= 0) {
            close(read_end);
        }
        read_end = -1;
    }
    void close_write() {
        if (write_end >= 0) {
            close(write_end);
        }
        write_end = -1;
    }
};

// The environment of the run: ours, with TMPDIR set to the run's directory
// so temporary files land where the test can see them.
std::vector<std::string> run_environment(const TempDir& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("TMPDIR=" + dir.path().string());
    return env;
}

// The result points into `strings`, which must stay alive and unchanged while it is used. The
// closing null ends the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

pid_t spawn(std::vector<std::string>& argv, std::vector<std::string>& env, const TempDir& dir,
            Pipe& in, Pipe& out, Pipe& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    // SIGPIPE is ignored here (a run may exit without reading its input);
    // the run gets the default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv_pointers = pointers(argv);
    std::vector<char*> env_pointers = pointers(env);
    pid_t pid;
    const int error = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes,
                                  argv_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        // posix_spawn returns its error instead of setting errno, which failure reads.
        errno = error;
        throw failure("posix_spawn " + argv[0]);
    }
    return pid;
}

// Feeds the input and drains both outputs together, so that no pipe fills
// while the run waits on another.  False on a timeout.
bool exchange(std::string_view input, Pipe& in, Pipe& out, Pipe& err, SimRun& run) {
    // One deadline covers the whole exchange; new output does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    if (input.empty()) {
        in.close_write();
    } else {
        // A blocking write of a long input could wait for the child while the child waits for its
        // output to be drained.
        fcntl(in.write_end, F_SETFL, O_NONBLOCK);
    }
    // Only the outputs decide the end: input still unsent when both have closed is dropped.
    while (out.read_end >= 0 || err.read_end >= 0) {
        // poll skips negative descriptors and clears their revents, so closed ends can keep their
        // places.
        struct pollfd fds[3] = {
            {in.write_end, POLLOUT, 0}, {out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Also keeps a negative timeout from poll, which would then wait without limit.
        if (left.count() <= 0) {
            return false;
        }
        if (poll(fds, 3, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw failure("poll");
        }
        // Also true on POLLERR, when the reader is gone; the write then fails and closes the pipe.
        if (fds[0].revents != 0) {
            const ssize_t n = write(in.write_end, input.data(), input.size());
            if (n > 0) {
                input.remove_prefix(static_cast<size_t>(n));
            }
            // A partial write keeps the rest for the next round: 65536 of 100000 bytes taken
            // leaves 34464.
            if (input.empty() || (n < 0 && errno != EAGAIN)) {
                in.close_write();  // all given, or the run stopped reading
            }
        }
        const std::pair<Pipe*, std::string*> outputs[] = {{&out, &run.out}, {&err, &run.err}};
        for (size_t i = 0; i < std::size(outputs); ++i) {
            // Outputs start at fds[1]. A hang-up without data also gets through, and read then
            // returns 0.
            if (fds[i + 1].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = read(outputs[i].first->read_end, buffer, sizeof buffer);
            if (n > 0) {
                outputs[i].second->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                outputs[i].first->close_read();
            }
        }
    }
    return true;
}

}  // namespace

bool testing_dos_build() {
    return dos_program() != nullptr;
}

// Probes once per process with a tiny program and keeps the answer. Any result other than exit
// code 64 with the expected message counts as able to run.
std::string exe_unavailable() {
    static const std::string reason = [] {
        auto dir = std::make_shared<TempDir>();
        dir->write_file("END.COM", std::vector<uint8_t>{0xCD, 0x20});  // int 20h
        const SimRun run = run_sim_binary(ZELKOV_SIM_PATH, {"--exe", "END.COM"}, "", dir);
        return run.exit_code == 64 && run.err.find("--exe needs") != std::string::npos
                   ? run.err.substr(0, run.err.find('\n'))
                   : std::string();
    }();
    return reason;
}

std::vector<std::string> sim_command() {
    if (const char* path = dos_program()) {
        // Made absolute because the child starts in another directory. run_sim relies on the path
        // being element 2.
        return {ZELKOV_SIM_PATH, "--exe", std::filesystem::absolute(path).string()};
    }
    return {ZELKOV_SIM_PATH};
}

SimRun run_sim_binary(const std::string& binary, std::vector<std::string> args,
                      std::string stdin_text, std::shared_ptr<TempDir> dir) {
    // Holds for the whole test process from here on; exchange needs it to get a write error
    // instead of being killed.
    signal(SIGPIPE, SIG_IGN);
    SimRun run;
    run.dir = dir ? std::move(dir) : std::make_shared<TempDir>();
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = run_environment(*run.dir);
    Pipe in, out, err;
    const pid_t pid = spawn(argv, env, *run.dir, in, out, err);
    in.close_read();
    // While a write end stays open here, reading that output never reaches its end.
    out.close_write();
    err.close_write();
    const bool finished = exchange(stdin_text, in, out, err, run);
    if (!finished) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "zelkov-sim did not finish within 120 s; killed";
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After a timeout the status is ignored, even if the child exited just before the kill.
    if (finished && WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    } else if (finished && WIFSIGNALED(status)) {
        ADD_FAILURE() << "zelkov-sim died of signal " << WTERMSIG(status);
    }
    return run;
}

SimRun run_sim(std::vector<std::string> args, std::string stdin_text,
               std::shared_ptr<TempDir> dir) {
    const std::vector<std::string> command = sim_command();
    // Skips element 0, since run_sim_binary puts the binary first itself.
    args.insert(args.begin(), command.begin() + 1, command.end());
    SimRun run =
        run_sim_binary(ZELKOV_SIM_PATH, std::move(args), std::move(stdin_text), std::move(dir));
    if (testing_dos_build()) {
        for (std::string* text : {&run.out, &run.err}) {
            replace_all(*text, command[2], ZELKOV_SIM_PATH);
        }
    }
    return run;
}
