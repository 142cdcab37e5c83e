// A program in a detached tmux pane, as on a user's terminal: its screen
// read back cell by cell with colours and blinking (`capture-pane -e`),
// keys sent to it, and its exit status once it is done.  Each session runs
// on a tmux server of its own, which goes with the object.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace tmux {

// Colours are ANSI numbers: 0-7, 8-15 bright; -1 is the terminal's default.
struct Cell {
    char ch = ' ';
    int fg = -1;
    int bg = -1;
    bool blink = false;
};

using Row = std::vector<Cell>;

inline std::string text_of(const Row& row) {
    std::string text;
    for (const Cell& cell : row) {
        text += cell.ch;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

namespace detail {

struct Pen {
    int fg = -1;
    int bg = -1;
    bool blink = false;
};

// One SGR sequence's parameters applied to the pen.
inline void apply_sgr(std::string_view parameters, Pen& pen) {
    std::vector<int> codes;
    size_t start = 0;
    while (start <= parameters.size()) {
        const size_t end = std::min(parameters.find(';', start), parameters.size());
        const std::string_view code = parameters.substr(start, end - start);
        codes.push_back(code.empty() ? 0 : std::stoi(std::string(code)));
        start = end + 1;
    }
    for (size_t i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        if (code == 0) {
            pen = Pen{};
        } else if (code == 5) {
            pen.blink = true;
        } else if (code == 25) {
            pen.blink = false;
        } else if (code >= 30 && code <= 37) {
            pen.fg = code - 30;
        } else if (code == 39) {
            pen.fg = -1;
        } else if (code >= 40 && code <= 47) {
            pen.bg = code - 40;
        } else if (code == 49) {
            pen.bg = -1;
        } else if (code >= 90 && code <= 97) {
            pen.fg = code - 90 + 8;
        } else if (code >= 100 && code <= 107) {
            pen.bg = code - 100 + 8;
        } else if ((code == 38 || code == 48) && i + 1 < codes.size()) {
            const bool indexed = codes[i + 1] == 5;
            const int colour = indexed && i + 2 < codes.size() ? codes[i + 2] : -1;
            (code == 38 ? pen.fg : pen.bg) = colour;
            i += indexed ? 2 : 4;  // 5;n or 2;r;g;b
        }
    }
}

struct Output {
    int status = -1;
    std::string text;
};

// Runs argv, argv[0] found on PATH; standard output kept, standard error
// discarded.
inline Output run(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    const int error =
        posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(error));
    }
    Output output;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            output.text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

inline std::string without_line_end(std::string text) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

}  // namespace detail

// The rows of a `capture-pane -p -e` text, blanks filled in to `width`.
// The pen carries from row to row, as it does on the terminal.
inline std::vector<Row> parse_capture(std::string_view text, size_t width) {
    std::vector<Row> rows;
    detail::Pen pen;
    Row row;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
            const size_t end = text.find_first_not_of("0123456789;", i + 2);
            if (end != std::string_view::npos && text[end] == 'm') {
                detail::apply_sgr(text.substr(i + 2, end - i - 2), pen);
            }
            i = end == std::string_view::npos ? text.size() : end;
        } else if (c == '\n') {
            row.resize(std::max(row.size(), width));
            rows.push_back(std::move(row));
            row.clear();
        } else {
            row.push_back({c, pen.fg, pen.bg, pen.blink});
        }
    }
    return rows;
}

inline bool on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(0, colon)) / program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
    }
    return false;
}

class Session {
public:
    static constexpr size_t kColumns = 80;
    static constexpr size_t kRows = 25;

    // Starts argv in a detached kColumns x kRows pane, in directory dir.  The
    // pane has no status line, stays after the program exits (blank, so the
    // last screen shows), and a whole-screen clear moves what was on the
    // screen into the history, where history() finds it.  A shell runs the
    // program and keeps its exit status in a file: tmux does not always learn
    // the status of a pane's process that ends quickly.
    Session(const TempDir& dir, const std::vector<std::string>& argv)
        : dir_(dir), socket_(dir / "tmux.sock"), name_("zelkov-" + std::to_string(getpid())) {
        dir.write_file("tmux.conf",
                       "set -g status off\n"
                       "set -g remain-on-exit on\n"
                       "set -g remain-on-exit-format ''\n"
                       "set -g scroll-on-clear on\n"
                       "set -g history-limit 2000\n");
        std::vector<std::string> args = {"-f",          dir / "tmux.conf",
                                         "new-session", "-d",
                                         "-s",          name_,
                                         "-x",          std::to_string(kColumns),
                                         "-y",          std::to_string(kRows),
                                         "-c",          dir.path().string()};
        args.insert(args.end(), {"--", "sh", "-c", kRunKeepingStatus});
        args.insert(args.end(), argv.begin(), argv.end());
        if (tmux(args).status != 0) {
            tmux({"kill-server"});
            throw std::runtime_error("tmux could not start a session");
        }
    }
    ~Session() { tmux({"kill-server"}); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The value of a pane format such as "#{pane_dead}".
    std::string format(const std::string& text) const {
        return detail::without_line_end(tmux({"display-message", "-p", "-t", name_, text}).text);
    }
    bool knows_option(const std::string& name) const {
        return tmux({"show-options", "-gw", name}).status == 0;
    }

    std::vector<Row> screen() const {
        return parse_capture(tmux({"capture-pane", "-p", "-e", "-t", name_}).text, kColumns);
    }
    // The lines that scrolled or were cleared off the screen, oldest first.
    std::vector<Row> history() const {
        return parse_capture(
            tmux({"capture-pane", "-p", "-e", "-S", "-", "-E", "-1", "-t", name_}).text, kColumns);
    }
    void send_literal_key(const std::string& key) const {
        tmux({"send-keys", "-l", "-t", name_, key});
    }
    // Once the pane is dead, tmux has shown all that the program wrote.
    bool program_ended() const { return format("#{pane_dead}") == "1" && dir_.exists(kStatusFile); }
    // The program's exit status as the shell gives it; known once it ended.
    std::optional<int> exit_status() const {
        if (!program_ended()) {
            return std::nullopt;
        }
        return std::stoi(dir_.read_text(kStatusFile));
    }

    // Polls until done() holds or the timeout passes; false on the timeout.
    template <typename Done>
    bool wait_until(Done done, std::chrono::seconds timeout = std::chrono::seconds(30)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    detail::Output tmux(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-S", socket_});
        return detail::run(args);
    }

    static constexpr const char* kStatusFile = "exit-status";
    static constexpr const char* kRunKeepingStatus = "\"$0\" \"$@\"; echo $? >exit-status";

    const TempDir& dir_;
    std::string socket_;
    std::string name_;
};

}  // namespace tmux
