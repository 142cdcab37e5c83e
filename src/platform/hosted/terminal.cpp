// The user's terminal: keys typed during a run not echoed, raw mode for one
// key read, the /dev/tty the display draws on, and putting all back on every
// way out, signals included; on Ctrl-Z while the process is stopped, with the
// run's mode taken back when it continues.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "hosted/hosted.h"
#include "hosted/hosted_internal.h"

namespace {

// The signals that end the process; SIGTSTP and SIGCONT stop and resume it.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous_actions[std::size(kSignals)];
bool ending_handlers_installed = false;
bool handlers_installed = false;  // the stop and continue handlers too

// Read by the signal handlers, so plain flags and no allocation.
struct termios saved_keys;  // as found, kept at the first change
struct termios run_keys;    // the mode the run set last
bool keys_saved = false;
bool keys_hidden = false;                // the run's own mode: typed keys not echoed
volatile sig_atomic_t keys_changed = 0;  // the terminal is in run_keys
volatile sig_atomic_t keys_wanted = 0;   // the run wants run_keys back after a stop
volatile sig_atomic_t attributes_changed = 0;
int tty_fd = -1;
bool tty_opened = false;
bool drawing_wanted = true;

constexpr char kResetAttributes[] = "\033[0m";

// Async-signal-safe: tcsetattr and write only.
void restore_keys() {
    if (keys_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_keys);
        keys_changed = 0;
    }
}

void restore_attributes() {
    if (attributes_changed && tty_fd >= 0) {
        [[maybe_unused]] const ssize_t ignored =
            write(tty_fd, kResetAttributes, sizeof kResetAttributes - 1);
        attributes_changed = 0;
    }
}

// Puts the console's waiting output out and the terminal back, then lets
// the signal do what it would have done.
void on_signal(int signal) {
    hosted::flush_console();
    restore_keys();
    restore_attributes();
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] == signal) {
            sigaction(signal, &previous_actions[i], nullptr);
        }
    }
    raise(signal);
}

// The run's mode again, unless the process now runs in the background,
// where setting it would stop the process once more.
void take_keys_back() {
    if (!keys_wanted || keys_changed) {
        return;
    }
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground == -1 || foreground == getpgrp()) {
        keys_changed = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &run_keys);
    }
}

void set_handler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Ctrl-Z: the terminal as found while the process is stopped.
void on_stop(int) {
    const int saved_errno = errno;
    restore_keys();
    restore_attributes();
    set_handler(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    // Continued.
    set_handler(SIGTSTP, on_stop);
    take_keys_back();
    errno = saved_errno;
}

// Also after a SIGSTOP, which no handler sees.
void on_continue(int) {
    const int saved_errno = errno;
    take_keys_back();
    errno = saved_errno;
}

void install_ending_handlers() {
    if (ending_handlers_installed) {
        return;
    }
    ending_handlers_installed = true;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler == SIG_IGN) {
            continue;  // e.g. SIGHUP under nohup: stays ignored
        }
        set_handler(kSignals[i], on_signal);
    }
}

void install_handlers() {
    install_ending_handlers();
    if (handlers_installed) {
        return;
    }
    handlers_installed = true;
    struct sigaction stop;
    sigaction(SIGTSTP, nullptr, &stop);
    if (stop.sa_handler != SIG_IGN) {  // ignored where there is no job control
        set_handler(SIGTSTP, on_stop);
    }
    set_handler(SIGCONT, on_continue);
}

bool save_keys() {
    if (!keys_saved) {
        if (tcgetattr(STDIN_FILENO, &saved_keys) != 0) {
            return false;
        }
        install_handlers();
        keys_saved = true;
    }
    return true;
}

// The terminal as found, without echo; raw also without lines, one byte a
// read.  ISIG stays: Ctrl-C still interrupts.  Input already typed is kept.
void set_keys(bool raw) {
    keys_wanted = 0;
    run_keys = saved_keys;
    run_keys.c_lflag &= raw ? ~(ICANON | ECHO) : ~ECHO;
    if (raw) {
        run_keys.c_cc[VMIN] = 1;
        run_keys.c_cc[VTIME] = 0;
    }
    keys_changed = 1;
    keys_wanted = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &run_keys);
}

// The terminal as found, for the rest of the run.
void put_keys_back() {
    keys_wanted = 0;
    restore_keys();
}

}  // namespace

namespace hosted {

void restore_terminal() {
    keys_hidden = false;
    put_keys_back();
    restore_attributes();
}

// As on DOS, where a key typed ahead waits in the keyboard buffer unseen: a
// key typed before zelkov asks for it must not appear on the screen.
void hide_typed_keys() {
    if (keys_from_terminal() && save_keys()) {
        keys_hidden = true;
        set_keys(false);
    }
}

void draw_screen_on_terminal(bool on) {
    drawing_wanted = on;
}

bool keys_from_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

namespace detail {

RawKeys::RawKeys() {
    if (save_keys()) {
        set_keys(true);
    }
}

RawKeys::~RawKeys() {
    if (keys_hidden) {
        set_keys(false);
    } else {
        put_keys_back();
    }
}

bool terminal_can_draw() {
    if (!drawing_wanted) {
        return false;
    }
    if (!tty_opened) {
        tty_opened = true;
        tty_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    return tty_fd >= 0;
}

void draw_on_terminal(std::string_view escapes) {
    if (!terminal_can_draw()) {
        return;
    }
    flush_console();
    install_handlers();
    attributes_changed = 1;
    while (!escapes.empty()) {
        const ssize_t written = write(tty_fd, escapes.data(), escapes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        escapes.remove_prefix(static_cast<size_t>(written));
    }
}

void hold_ending_signals() {
    install_ending_handlers();
}

void reset_terminal() {
    restore_terminal();
    if (tty_fd >= 0) {
        close(tty_fd);
    }
    tty_fd = -1;
    tty_opened = false;
    drawing_wanted = true;
}

}  // namespace detail

}  // namespace hosted
