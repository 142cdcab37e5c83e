// Files: stdio streams whose bytes move to and from the emulated PC's
// memory, file status, access checks and temporary names.  The file that
// backs the emulated flash is never opened for the system: it is the chip.
// Nor is a file written that another run holds, or this run's own trace.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hosted/console.h"
#include "hosted/hosted_internal.h"
#include "sim/x86/dos.h"
#include "zelkov/platform.h"

using hosted::detail::set_last_error;

struct PLATFILE {
    std::FILE* stream;
    std::string name;
    bool failed;   // a fault of the disk failed a call on it
    bool writing;  // made or emptied by its open: DOS gives it length 0 until the close
};

namespace {

// The disk's faults in the system's own words.
int system_error(sim::DiskError error) {
    switch (error) {
        case sim::DiskError::kWriteProtect:
            return EROFS;
        case sim::DiskError::kNotReady:
            return ENOMEDIUM;
        default:
            return EIO;
    }
}

bool disk_fails(sim::DiskError error) {
    if (error == sim::DiskError::kNone) {
        return false;
    }
    set_last_error(system_error(error));
    return true;
}

// What a file call meets on the disk before it reaches the file; false,
// with the reason, when the disk fails it.  DOS reaches the disk through
// the BIOS.
bool disk_answers(bool changes) {
    hosted::detail::call_bios("a file call", "disk");
    sim::Machine* machine = hosted::detail::attached_machine;
    return machine == nullptr || !disk_fails(machine->disk().call(changes));
}

struct OpenMode {
    std::string_view name;
    int flags;
    const char* stdio_mode;
};

// "wx" makes a new file only: never over an existing file, and never through
// a link, so a name that appears between choosing it and creating it fails.
constexpr OpenMode kModes[] = {
    {"rb", O_RDONLY, "rb"},
    {"wb", O_WRONLY | O_CREAT | O_TRUNC, "wb"},
    {"wx", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, "wb"},
};

std::vector<std::unique_ptr<PLATFILE>>& open_files() {
    static std::vector<std::unique_ptr<PLATFILE>> files;
    return files;
}

// A file by device and inode, so that every name and link to it counts.
struct FileId {
    dev_t device;
    ino_t inode;
};

std::optional<FileId>& flash_file() {
    static std::optional<FileId> id;
    return id;
}

bool is_flash_file(const struct stat& status) {
    const std::optional<FileId>& id = flash_file();
    return id.has_value() && status.st_dev == id->device && status.st_ino == id->inode;
}

// A regular file opened for writing is locked while it is open, as the
// launcher locks its own files: false when another holder has it, the
// launcher's own flash file and trace among them.
bool lock_for_writing(int fd, int flags, const struct stat& status) {
    if ((flags & O_ACCMODE) == O_RDONLY || !S_ISREG(status.st_mode)) {
        return true;
    }
    return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// open(), refused with EACCES for the flash file and for a file held by
// another.  O_TRUNC is applied only once the file is known to be neither.
int open_file(const char* name, int flags) {
    const int fd = open(name, (flags & ~O_TRUNC) | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    struct stat status;
    int error = 0;
    if (fstat(fd, &status) != 0) {
        error = errno;
    } else if (is_flash_file(status) || !lock_for_writing(fd, flags, status)) {
        error = EACCES;
    } else if ((flags & O_TRUNC) != 0 && S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::FILE* open_stream(const char* name, std::string_view mode_name) {
    const auto mode = std::find_if(std::begin(kModes), std::end(kModes),
                                   [mode_name](const OpenMode& m) { return m.name == mode_name; });
    if (mode == std::end(kModes)) {
        errno = EINVAL;
        return nullptr;
    }
    // Never wait in the open: a FIFO without a reader fails at once (ENXIO).
    const int fd = open_file(name, mode->flags | O_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* stream = fdopen(fd, mode->stdio_mode);
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

// stat() that keeps the reason when it fails or finds no regular file.
bool stat_regular(const char* name, struct stat& status) {
    if (stat(name, &status) != 0) {
        set_last_error(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        set_last_error(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        return false;
    }
    return true;
}

// Names are taken as the emulated PC's DOS takes them, so that both builds
// find the same files.
std::string dos_name(const char* name) {
    return sim::x86::host_name(name);
}

}  // namespace

// A disk with no room left makes no new file.
PLATFILE* plat_fopen(const char* pszName, const char* pszMode) {
    hosted::flush_console();  // the file may be one of the console's streams
    const bool reading = std::string_view(pszMode) == "rb";
    if (!disk_answers(!reading)) {
        return nullptr;
    }
    sim::Machine* machine = hosted::detail::attached_machine;
    if (!reading && machine != nullptr && machine->disk().full()) {
        set_last_error(ENOSPC);
        return nullptr;
    }
    std::FILE* stream = open_stream(dos_name(pszName).c_str(), pszMode);
    if (stream == nullptr) {
        set_last_error(errno);
        return nullptr;
    }
    open_files().push_back(std::make_unique<PLATFILE>(
        PLATFILE{stream, pszName, false, std::string_view(pszMode) != "rb"}));
    return open_files().back().get();
}

WORD plat_fread(LHP lhpBuffer, WORD cb, PLATFILE* pFile) {
    sim::Machine* machine = hosted::detail::attached_machine;
    if (!disk_answers(false) ||
        (machine != nullptr &&
         disk_fails(machine->disk().read(pFile->name, std::ftell(pFile->stream), cb)))) {
        pFile->failed = true;
        return 0;
    }
    std::vector<uint8_t> bytes(cb);
    const size_t read = std::fread(bytes.data(), 1, cb, pFile->stream);
    if (std::ferror(pFile->stream)) {
        set_last_error(errno);
    }
    hosted::detail::copy_to_memory(lhpBuffer, bytes.data(), read);
    return static_cast<WORD>(read);
}

// A full disk takes what fits, then fails the write, as Linux does.
WORD plat_fwrite(LHP lhpBuffer, WORD cb, PLATFILE* pFile) {
    hosted::flush_console();
    if (!disk_answers(true)) {
        pFile->failed = true;
        return 0;
    }
    sim::Machine* machine = hosted::detail::attached_machine;
    const size_t room = machine == nullptr ? cb : machine->disk().take(cb);
    std::vector<uint8_t> bytes(cb);
    hosted::detail::copy_from_memory(lhpBuffer, bytes.data(), cb);
    const size_t written = std::fwrite(bytes.data(), 1, room, pFile->stream);
    // Flushed at once, so a full disk shows in the error indicator now and
    // not at some later write or at the close.
    if (std::fflush(pFile->stream) != 0 || written != room) {
        set_last_error(errno);
    } else if (room < cb) {
        set_last_error(ENOSPC);
        pFile->failed = true;
    }
    return static_cast<WORD>(written);
}

int plat_fseek(PLATFILE* pFile, DWORD dwPosition) {
    if (!disk_answers(false)) {
        pFile->failed = true;
        return -1;
    }
    if (std::fseek(pFile->stream, static_cast<long>(dwPosition), SEEK_SET) != 0) {
        set_last_error(errno);
        return -1;
    }
    return 0;
}

BOOL plat_ferror(PLATFILE* pFile) {
    return pFile->failed || std::ferror(pFile->stream) ? TRUE : FALSE;
}

void plat_fclose(PLATFILE* pFile) {
    auto& files = open_files();
    const auto it = std::find_if(files.begin(), files.end(),
                                 [pFile](const auto& file) { return file.get() == pFile; });
    if (it == files.end()) {
        return;
    }
    disk_answers(false);
    if (std::fclose(pFile->stream) != 0) {
        set_last_error(errno);
    }
    files.erase(it);
}

BOOL plat_filesize(const char* pszName, DWORD* pcbSize) {
    struct stat status;
    if (!disk_answers(false) || !stat_regular(dos_name(pszName).c_str(), status)) {
        return FALSE;
    }
    // The system's sizes are 32 bits: a larger file is refused, not wrapped.
    if (static_cast<uint64_t>(status.st_size) > 0xFFFFFFFF) {
        set_last_error(EFBIG);
        return FALSE;
    }
    *pcbSize = static_cast<DWORD>(status.st_size);
    return TRUE;
}

BOOL plat_exists(const char* pszName) {
    struct stat status;
    if (!disk_answers(false)) {
        return FALSE;
    }
    if (lstat(dos_name(pszName).c_str(), &status) != 0) {
        set_last_error(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL plat_readable(const char* pszName) {
    struct stat status;
    const std::string name = dos_name(pszName);
    if (!disk_answers(false) || !stat_regular(name.c_str(), status)) {
        return FALSE;
    }
    const int fd = open_file(name.c_str(), O_RDONLY);
    if (fd < 0) {
        set_last_error(errno);
        return FALSE;
    }
    close(fd);
    return TRUE;
}

BOOL plat_writable(const char* pszName) {
    if (!disk_answers(false)) {
        return FALSE;
    }
    const int fd = open_file(dos_name(pszName).c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
        set_last_error(errno);
        return FALSE;
    }
    close(fd);
    return TRUE;
}

namespace {

// The directory (empty: the current one) with a separator after it, when it
// is one.
std::optional<std::string> directory_for_names(std::string directory) {
    struct stat status;
    if (!disk_answers(false)) {
        return std::nullopt;
    }
    if (stat(directory.empty() ? "." : directory.c_str(), &status) != 0) {
        set_last_error(errno);
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
        set_last_error(ENOTDIR);
        return std::nullopt;
    }
    if (!directory.empty() && directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

std::string& temporary_name() {
    static std::string name;
    return name;
}

// A name not taken in directory, beginning with the prefix.
char* untaken_name(const std::string& directory, const char* prefix) {
    // Five more characters keep a three-letter prefix within a DOS name.
    constexpr std::string_view kCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr int kSuffixLength = 5;
    constexpr int kAttempts = 100;
    std::random_device entropy;
    std::uniform_int_distribution<size_t> pick(0, kCharacters.size() - 1);
    std::string& name = temporary_name();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        name = directory + (prefix != nullptr ? prefix : "");
        for (int i = 0; i < kSuffixLength; ++i) {
            name += kCharacters[pick(entropy)];
        }
        struct stat status;
        if (lstat(name.c_str(), &status) != 0 && errno == ENOENT) {
            return name.data();
        }
    }
    set_last_error(EEXIST);
    return nullptr;
}

}  // namespace

char* plat_tempname(const char* pszName) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::optional<std::string> directory =
        directory_for_names(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp");
    if (!directory) {
        return nullptr;
    }
    temporary_name() = *directory + pszName;
    return temporary_name().data();
}

char* plat_tempnam_beside(const char* pszBeside, const char* pszPrefix) {
    const std::string_view beside = pszBeside;
    const size_t slash = beside.find_last_of("/\\");
    const std::optional<std::string> directory = directory_for_names(dos_name(
        std::string(slash == std::string_view::npos ? "" : beside.substr(0, slash + 1)).c_str()));
    return directory ? untaken_name(*directory, pszPrefix) : nullptr;
}

BOOL plat_remove(const char* pszName) {
    if (!disk_answers(true)) {
        return FALSE;
    }
    if (unlink(dos_name(pszName).c_str()) != 0) {
        set_last_error(errno);
        return FALSE;
    }
    return TRUE;
}

// One step, so that the name always holds the old file or the new one; never
// onto the flash file.
BOOL plat_replace(const char* pszFrom, const char* pszTo) {
    if (!disk_answers(true)) {
        return FALSE;
    }
    const std::string to = dos_name(pszTo);
    struct stat status;
    if (stat(to.c_str(), &status) == 0 && is_flash_file(status)) {
        set_last_error(EACCES);
        return FALSE;
    }
    if (rename(dos_name(pszFrom).c_str(), to.c_str()) != 0) {
        set_last_error(errno);
        return FALSE;
    }
    return TRUE;
}

namespace hosted {

void guard_flash_file(const char* path) {
    if (path == nullptr) {
        flash_file().reset();
        return;
    }
    struct stat status;
    if (stat(path, &status) != 0) {
        throw std::runtime_error(std::string("cannot find the flash file '") + path +
                                 "': " + std::strerror(errno));
    }
    flash_file() = FileId{status.st_dev, status.st_ino};
}

namespace detail {

void close_all_files() {
    for (const auto& file : open_files()) {
        std::fclose(file->stream);
    }
    open_files().clear();
}

// Every write went straight to the file, so nothing is buffered to come
// after the truncation.
void empty_written_files() {
    for (const auto& file : open_files()) {
        if (file->writing && ftruncate(fileno(file->stream), 0) != 0) {
            std::perror("zelkov-sim: cannot empty a file open at the power cut");
        }
    }
}

}  // namespace detail

}  // namespace hosted
