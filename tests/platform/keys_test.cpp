// Keys: a byte at a time from a pipe, whole keys from a terminal in raw mode
// for the read only, and scripts for tests.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "hosted/hosted.h"
#include "zelkov/platform.h"

namespace {

// Standard input replaced for one test.
class Keys : public ::testing::Test {
protected:
    void TearDown() override {
        if (saved_stdin_ >= 0) {
            dup2(saved_stdin_, STDIN_FILENO);
            close(saved_stdin_);
        }
        hosted::reset();
    }
    void use_as_stdin(int fd) {
        saved_stdin_ = dup(STDIN_FILENO);
        ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
        close(fd);
    }
    int saved_stdin_ = -1;
};

void put(int fd, std::string_view bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST_F(Keys, FromAPipeOneByteAtATimeThenEndOfInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    use_as_stdin(fds[0]);
    EXPECT_FALSE(plat_kbhit());
    put(fds[1], "yQ\x1b[A");
    EXPECT_TRUE(plat_kbhit());
    for (const int expected : {int{'y'}, int{'Q'}, 0x1B, int{'['}, int{'A'}}) {
        EXPECT_EQ(plat_getch(), expected);
    }
    EXPECT_FALSE(plat_kbhit());
    close(fds[1]);
    EXPECT_TRUE(plat_kbhit());  // the end of input is there to be read
    EXPECT_EQ(plat_getch(), KEY_NONE);
    EXPECT_EQ(plat_getch(), KEY_NONE);
}

TEST_F(Keys, ScriptThenEndOfInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    use_as_stdin(fds[0]);
    put(fds[1], "z");
    hosted::script_keys("n\xE9");
    EXPECT_TRUE(plat_kbhit());
    EXPECT_EQ(plat_getch(), 'n');
    EXPECT_EQ(plat_getch(), 0xE9);
    EXPECT_TRUE(plat_kbhit());
    EXPECT_EQ(plat_getch(), KEY_NONE);
    hosted::use_real_keys();
    EXPECT_EQ(plat_getch(), 'z');
    close(fds[1]);
}

struct Pty {
    int master = -1;
    int slave = -1;
};

Pty open_pty() {
    Pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master >= 0 && grantpt(pty.master) == 0 && unlockpt(pty.master) == 0) {
        pty.slave = open(ptsname(pty.master), O_RDWR | O_NOCTTY);
    }
    return pty;
}

bool terminal_is_cooked(int fd) {
    struct termios settings;
    return tcgetattr(fd, &settings) == 0 &&
           (settings.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG);
}

// Waits until the terminal is in raw mode, i.e. a key read is under way.
bool wait_for_raw(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (terminal_is_cooked(fd)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class TerminalKeys : public Keys {
protected:
    void SetUp() override {
        pty_ = open_pty();
        ASSERT_GE(pty_.slave, 0) << "no pseudo-terminal";
        use_as_stdin(pty_.slave);
    }
    void TearDown() override {
        Keys::TearDown();
        close(pty_.master);
    }
    // A key typed while the system waits for one.
    int type_during_read(std::string_view bytes) {
        std::thread typist([&] {
            if (wait_for_raw(pty_.master)) {
                put(pty_.master, bytes);
            }
        });
        const int key = plat_getch();
        typist.join();
        return key;
    }
    Pty pty_;
};

TEST_F(TerminalKeys, EscapeSequenceIsOneKeyWithoutACharacter) {
    EXPECT_EQ(type_during_read("\x1b[A"), 0);    // cursor up
    EXPECT_EQ(type_during_read("\x1b[15~"), 0);  // F5
    EXPECT_EQ(type_during_read("\x1bOP"), 0);    // F1
    EXPECT_EQ(type_during_read("\x1b"), 0x1B);   // Esc alone
    EXPECT_EQ(type_during_read("y"), 'y');
    EXPECT_TRUE(terminal_is_cooked(STDIN_FILENO));
}

// Raw only for the read itself: typed keys are not echoed, and the key
// after a sequence is its own.
TEST_F(TerminalKeys, RawOnlyDuringTheRead) {
    EXPECT_TRUE(terminal_is_cooked(STDIN_FILENO));
    EXPECT_EQ(type_during_read("\x1b[Bq"), 0);
    EXPECT_TRUE(terminal_is_cooked(STDIN_FILENO));
    EXPECT_TRUE(plat_kbhit());  // seen before Enter
    EXPECT_EQ(plat_getch(), 'q');
    char echoed[16];
    fcntl(pty_.master, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(read(pty_.master, echoed, sizeof echoed), -1);  // nothing came back
    EXPECT_EQ(errno, EAGAIN);
}

// During a run keys are not echoed between reads either: as on DOS, a key
// typed ahead waits unseen and is read in its turn.  The terminal comes back
// as it was found.
TEST_F(TerminalKeys, TypedAheadDuringARunIsNotEchoedAndIsReadInTurn) {
    hosted::hide_typed_keys();
    put(pty_.master, "ab");
    EXPECT_EQ(plat_getch(), 'a');
    EXPECT_EQ(plat_getch(), 'b');
    hosted::restore_terminal();
    EXPECT_TRUE(terminal_is_cooked(STDIN_FILENO));
    char echoed[16];
    fcntl(pty_.master, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(read(pty_.master, echoed, sizeof echoed), -1);
    EXPECT_EQ(errno, EAGAIN);
}

// Ctrl-C during a key read still interrupts, and the terminal is put back
// before the process goes.
TEST(TerminalSignals, InterruptDuringAKeyReadRestoresTheTerminal) {
    const Pty pty = open_pty();
    ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pty.slave, STDIN_FILENO);
        plat_getch();
        _exit(0);
    }
    ASSERT_TRUE(wait_for_raw(pty.master));
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_TRUE(terminal_is_cooked(pty.master));
    close(pty.slave);
    close(pty.master);
}

}  // namespace
