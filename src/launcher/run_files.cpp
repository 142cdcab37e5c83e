// Opening, locking and reserving the files a run holds.
#include "launcher/run_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/flash_image.h"
#include "sim/trace.h"

namespace hosted {
namespace {

std::runtime_error system_error(std::string_view what, const std::string& path, int error) {
    return std::runtime_error(std::string(what) + " '" + path + "': " + std::strerror(error));
}

std::runtime_error in_use(std::string_view what, const std::string& path) {
    return std::runtime_error(std::string(what) + " '" + path + "' is in use by another run");
}

struct Opened {
    HeldFile file;
    bool existed = false;  // else it was made now, or could not be made
    int error = 0;         // when the open failed
};

// Opens path with flags.  O_NONBLOCK keeps a FIFO or a device from holding
// the open; it is cleared again afterwards.
Opened open_with(const std::string& path, int flags) {
    Opened opened;
    const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    opened.error = errno;
    if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    opened.file = HeldFile(fd);
    return opened;
}

// Opens path, making it when it is missing.
Opened open_or_create(const std::string& path, int access) {
    Opened opened = open_with(path, access | O_CREAT | O_EXCL);
    if (opened.file.fd() < 0 && opened.error == EEXIST) {
        opened = open_with(path, access);
        opened.existed = true;
    }
    return opened;
}

// False when another run holds the lock.
bool lock(int fd, std::string_view what, const std::string& path) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno == EWOULDBLOCK) {
        return false;
    }
    throw system_error("cannot lock " + std::string(what), path, errno);
}

void write_all(int fd, const std::vector<uint8_t>& bytes, const std::string& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw system_error("cannot write the flash file", path, written < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(written);
    }
}

void reserve(int fd, uint32_t size, const std::string& path) {
    if (const int error = posix_fallocate(fd, 0, size); error != 0) {
        throw system_error("cannot reserve room for the flash file", path, error);
    }
}

// A flash file being made is named "<flash file>.zelkov-sim-XXXXXX", and
// locked while it is.
constexpr std::string_view kMakingMark = ".zelkov-sim-";
constexpr size_t kMakingSuffix = 6;  // mkostemp's XXXXXX
constexpr time_t kAbandonedAfterSeconds = 10;

// While a flash file is being made, the signals that end a run wait, so
// that none leaves the half-made file behind.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            sigaddset(&ending, signal);
        }
        sigprocmask(SIG_BLOCK, &ending, &previous_);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Removes the half-made flash files that runs killed outright (SIGKILL, a
// power cut) left beside path: those no run holds locked, and not written for
// a while, as a run that is making one locks it the moment it creates it.
void remove_abandoned(const std::string& path) {
    const std::filesystem::path flash(path);
    const std::string prefix = flash.filename().string() + std::string(kMakingMark);
    const std::filesystem::path directory =
        flash.has_parent_path() ? flash.parent_path() : std::filesystem::path(".");
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + kMakingSuffix || !name.starts_with(prefix) ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; })) {
            continue;
        }
        const HeldFile file(
            open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat status;
        if (file.fd() >= 0 && fstat(file.fd(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_mtime + kAbandonedAfterSeconds < std::time(nullptr) &&
            flock(file.fd(), LOCK_EX | LOCK_NB) == 0) {
            unlink(it->path().c_str());
        }
    }
}

// A new flash file is made whole under a name of its own and then linked
// into place, so no other run ever finds it empty or half written.  Not
// made (no descriptor) when another run linked its own first.
HeldFile make_flash_file(const std::string& path, uint32_t size) {
    const EndingSignalsHeld held;
    std::string made = path + std::string(kMakingMark) + std::string(kMakingSuffix, 'X');
    HeldFile file(mkostemp(made.data(), O_CLOEXEC));
    if (file.fd() < 0) {
        throw system_error("cannot create the flash file", path, errno);
    }
    try {
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(file.fd(), 0644 & ~mask) != 0 || !lock(file.fd(), "the flash file", path)) {
            throw system_error("cannot create the flash file", path, errno);
        }
        reserve(file.fd(), size, path);
        write_all(file.fd(), sim::factory_image(size), path);
        if (link(made.c_str(), path.c_str()) != 0) {
            if (errno != EEXIST) {
                throw system_error("cannot create the flash file", path, errno);
            }
            file = HeldFile();
        }
    } catch (const std::runtime_error&) {
        unlink(made.c_str());
        throw;
    }
    unlink(made.c_str());
    return file;
}

// A file the trace may be written over: empty, or holding an earlier trace.
bool holds_nothing_but_a_trace(const std::string& path, const struct stat& status) {
    if (status.st_size == 0) {
        return true;
    }
    const HeldFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    char start[64];
    const ssize_t got = file.fd() < 0 ? -1 : pread(file.fd(), start, sizeof start, 0);
    return got > 0 && sim::is_trace_start(std::string_view(start, static_cast<size_t>(got)));
}

}  // namespace

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int HeldFile::release() {
    return std::exchange(fd_, -1);
}

HeldFile hold_flash_file(const std::string& path, uint32_t size) {
    remove_abandoned(path);
    Opened opened = open_with(path, O_RDWR);
    if (opened.file.fd() < 0 && opened.error == ENOENT) {
        if (HeldFile made = make_flash_file(path, size); made.fd() >= 0) {
            return made;
        }
        opened = open_with(path, O_RDWR);  // another run made it first
    }
    HeldFile& file = opened.file;
    if (file.fd() < 0) {
        throw system_error("cannot open the flash file", path, opened.error);
    }
    struct stat status;
    if (fstat(file.fd(), &status) != 0) {
        throw system_error("cannot examine the flash file", path, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw std::runtime_error("the flash file '" + path + "' is not a regular file");
    }
    if (!lock(file.fd(), "the flash file", path)) {
        throw in_use("the flash file", path);
    }
    // One of another size is left for the mapping to refuse, unchanged.
    if (static_cast<uint64_t>(status.st_size) == size) {
        reserve(file.fd(), size, path);
    }
    return std::move(file);
}

std::FILE* open_trace_file(const std::string& path, const std::string& flash_path) {
    Opened opened = open_or_create(path, O_WRONLY);
    HeldFile& file = opened.file;
    if (file.fd() < 0) {
        throw system_error("cannot write the trace file", path, opened.error);
    }
    struct stat trace;
    struct stat flash;
    if (fstat(file.fd(), &trace) != 0) {
        throw system_error("cannot examine the trace file", path, errno);
    }
    if (stat(flash_path.c_str(), &flash) == 0 && flash.st_dev == trace.st_dev &&
        flash.st_ino == trace.st_ino) {
        if (!opened.existed) {
            unlink(path.c_str());
        }
        throw std::runtime_error("the trace file '" + path + "' is the flash file '" + flash_path +
                                 "'");
    }
    if (S_ISREG(trace.st_mode)) {
        if (!lock(file.fd(), "the trace file", path)) {
            throw in_use("the trace file", path);
        }
        if (!holds_nothing_but_a_trace(path, trace)) {
            throw std::runtime_error("the trace file '" + path +
                                     "' holds something else: a trace goes only into a new or "
                                     "empty file, or over an earlier trace");
        }
        if (ftruncate(file.fd(), 0) != 0) {
            throw system_error("cannot write the trace file", path, errno);
        }
    }
    std::FILE* stream = fdopen(file.fd(), "w");
    if (stream == nullptr) {
        throw system_error("cannot write the trace file", path, errno);
    }
    file.release();
    return stream;
}

}  // namespace hosted
