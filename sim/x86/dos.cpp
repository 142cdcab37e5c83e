#include "sim/x86/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/x86/bios.h"

namespace sim::x86 {
namespace {

constexpr uint16_t kMemoryTop = kRamTop >> 4;
constexpr uint16_t kIretSegment = 0x0070;   // where DOS's own code would be
constexpr uint16_t kArenaSegment = 0x2000;  // the first block 48h gives
constexpr uint16_t kMaxHandles = 20;        // the PSP's handle table
constexpr uint16_t kFirstFileHandle = 5;    // 0-4: CON, CON, CON, AUX, PRN
constexpr size_t kMaxPath = 128;
constexpr uint16_t kDeviceConsole = 0x80D3;  // device, CON, standard input and output
constexpr uint16_t kFileOnDriveC = 0x0002;
constexpr uint16_t kAttributeDirectory = 0x10;

// DOS error codes.
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInsufficientMemory = 8;
constexpr uint16_t kInvalidBlock = 9;
constexpr uint16_t kInvalidAccessCode = 12;
constexpr uint16_t kDiskFull = 39;
constexpr uint16_t kGeneralFailure = 31;
constexpr uint16_t kFileExists = 80;
constexpr uint16_t kDriveNotReady = 0x15;  // the device does not answer

struct ErrorCode {
    int host;
    uint16_t dos;
};

constexpr ErrorCode kErrorCodes[] = {
    {ENOENT, kFileNotFound},       {ENOTDIR, kPathNotFound},    {ENAMETOOLONG, kPathNotFound},
    {ELOOP, kPathNotFound},        {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles},
    {EACCES, kAccessDenied},       {EPERM, kAccessDenied},      {EROFS, kAccessDenied},
    {EISDIR, kAccessDenied},       {ETXTBSY, kAccessDenied},    {EBADF, kInvalidHandle},
    {ENOMEM, kInsufficientMemory}, {EINVAL, kInvalidFunction},  {ENOSPC, kDiskFull},
    {EEXIST, kFileExists},         {ENXIO, kDriveNotReady},
};

uint16_t dos_error(int host_error) {
    const auto* code =
        std::find_if(std::begin(kErrorCodes), std::end(kErrorCodes),
                     [host_error](const ErrorCode& c) { return c.host == host_error; });
    return code == std::end(kErrorCodes) ? kGeneralFailure : code->dos;
}

uint32_t linear(uint32_t segment, uint32_t offset) {
    return ((segment & 0xFFFF) << 4) + (offset & 0xFFFF);
}

// A DOS name on the host: the same name, with DOS's path separator.
std::string host_name(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace

Dos::Dos(Cpu& cpu, Console& console, Keyboard& keyboard)
    : cpu_(cpu), console_(console), keyboard_(keyboard), handles_(kMaxHandles, -1) {
    cpu.serve(0x21, [this](Cpu& c) { call(c); });
    cpu.serve(0x20, [](Cpu& c) { c.finish(Ending{Ending::Kind::kExit, 0}); });
}

Dos::~Dos() {
    for (const int fd : handles_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::string Dos::load(const std::vector<uint8_t>& program, const std::string& path,
                      const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::vector<std::string>& hardware_files) {
    for (const std::string& file : hardware_files) {
        struct stat status;
        if (stat(file.c_str(), &status) == 0) {
            hardware_files_.emplace_back(status.st_dev, status.st_ino);
        }
    }
    if (program.empty() || program.size() > kMaxComSize) {
        return "a .COM program holds 1 to " + std::to_string(kMaxComSize) + " bytes; '" + path +
               "' holds " + std::to_string(program.size());
    }
    // The switches one blank apart, as the 126 characters of a DOS command
    // line hold them.
    std::string tail;
    for (const std::string& arg : args) {
        if (arg.find_first_of(" \t\r\n") != std::string::npos || arg.empty()) {
            return "the argument '" + arg + "' cannot reach a DOS program: DOS splits on blanks";
        }
        tail += (tail.empty() ? "" : " ") + arg;
    }
    if (tail.size() > kMaxCommandTail) {
        return "the switches make a command tail of " + std::to_string(tail.size()) +
               " characters; DOS takes at most " + std::to_string(kMaxCommandTail);
    }
    // The environment block: the strings, an empty one, a count of 1, the
    // program's path (DOS 3+).
    std::string block;
    for (const std::string& e : env) {
        block += e + '\0';
    }
    block += std::string("\0\x01\0", 3) + path + '\0';
    const size_t environment_size = (kPspSegment - kEnvironmentSegment) * 16u;
    if (block.size() > environment_size) {
        return "the environment and the program's path need " + std::to_string(block.size()) +
               " bytes; DOS has " + std::to_string(environment_size) + " for them";
    }
    cpu_.write(linear(kEnvironmentSegment, 0), reinterpret_cast<const uint8_t*>(block.data()),
               block.size());

    // Every vector at an IRET until the program sets its own; the services
    // themselves are the CPU's, not reached through the table.
    const uint8_t iret = 0xCF;
    cpu_.write(linear(kIretSegment, 0), &iret, 1);
    cpu_.watch_code(linear(kIretSegment, 0), linear(kIretSegment, 1));
    for (uint32_t vector = 0; vector < 256; ++vector) {
        const uint16_t entry[2] = {0, kIretSegment};
        cpu_.write(vector * 4, reinterpret_cast<const uint8_t*>(entry), 4);
    }

    uint8_t psp[0x100] = {};
    psp[0x00] = 0xCD;  // int 20h
    psp[0x01] = 0x20;
    psp[0x02] = kMemoryTop & 0xFF;
    psp[0x03] = kMemoryTop >> 8;
    const uint8_t handle_table[kMaxHandles] = {1,    1,    1,    0,    2,    0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(&psp[0x18], handle_table, sizeof handle_table);
    psp[0x2C] = kEnvironmentSegment & 0xFF;
    psp[0x2D] = kEnvironmentSegment >> 8;
    psp[0x32] = kMaxHandles;
    psp[0x34] = 0x18;
    psp[0x36] = kPspSegment & 0xFF;
    psp[0x37] = kPspSegment >> 8;
    psp[0x50] = 0xCD;  // int 21h; retf
    psp[0x51] = 0x21;
    psp[0x52] = 0xCB;
    std::memset(&psp[0x5D], ' ', 11);  // two empty FCBs
    std::memset(&psp[0x6D], ' ', 11);
    psp[0x80] = static_cast<uint8_t>(tail.size());
    std::memcpy(&psp[0x81], tail.data(), tail.size());
    psp[0x81 + tail.size()] = '\r';
    cpu_.write(linear(kPspSegment, 0), psp, sizeof psp);
    cpu_.write(linear(kPspSegment, kComEntry), program.data(), program.size());
    const uint8_t zero_word[2] = {0, 0};  // a RET from the program reaches int 20h
    cpu_.write(linear(kPspSegment, 0xFFFE), zero_word, 2);

    for (const Reg r : {Reg::kDs, Reg::kEs, Reg::kSs}) {
        cpu_.set_reg(r, kPspSegment);
    }
    cpu_.set_reg(Reg::kEsp, 0xFFFE);
    blocks_ = {{kPspSegment, static_cast<uint16_t>(kMemoryTop - kPspSegment)}};
    return {};
}

void Dos::flush_console() {
    for (int stream = 1; stream <= 2; ++stream) {
        if (pending_cr_[stream]) {
            pending_cr_[stream] = false;
            console_.write(stream, "\r");
        }
    }
}

// DOS ends lines with CR LF; the host's streams with LF alone.  A CR on its
// own (a progress line about to be overwritten) stays.
void Dos::write_console(int stream, std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        if (pending_cr_[stream] && c != '\n') {
            text += '\r';
        }
        pending_cr_[stream] = c == '\r';
        if (c != '\r') {
            text += c;
        }
    }
    console_.write(stream, text);
}

void Dos::succeed(Cpu& cpu, uint16_t ax) {
    cpu.set_ax(ax);
    cpu.set_flag(kFlagCarry, false);
}

void Dos::fail(Cpu& cpu, uint16_t dos_error) {
    cpu.set_ax(dos_error);
    cpu.set_flag(kFlagCarry, true);
}

void Dos::fail_errno(Cpu& cpu, int error) {
    fail(cpu, dos_error(error));
}

// A host file for DOS, or -errno.  DOS opens no directory as a file, and no
// file behind the PC's hardware (the flash chip's contents); a FIFO without
// a reader fails at once.  O_TRUNC waits until the file is known to be one
// DOS may open.
int Dos::open_host(const std::string& name, int flags) const {
    struct stat status;
    if ((flags & O_ACCMODE) == O_RDWR && (flags & O_CREAT) != 0 &&
        stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
        flags = (flags & ~O_ACCMODE) | O_WRONLY;  // a FIFO made anew is one to write
    }
    const int fd = open(name.c_str(), (flags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        return -errno;
    }
    int error = 0;
    if (fstat(fd, &status) != 0) {
        error = errno;
    } else if (S_ISDIR(status.st_mode) ||
               std::any_of(hardware_files_.begin(), hardware_files_.end(),
                           [&status](const std::pair<dev_t, ino_t>& file) {
                               return file.first == status.st_dev && file.second == status.st_ino;
                           })) {
        error = EACCES;
    } else if ((flags & O_TRUNC) != 0 && S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        close(fd);
        return -error;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Standard input would give a byte at once: a key is waiting, or a file
// has bytes left.
bool Dos::input_ready() {
    return keyboard_.from_keyboard() ? keyboard_.key_waiting() : !keyboard_.at_end();
}

int Dos::host_fd(uint16_t handle) const {
    return handle >= kFirstFileHandle && handle < kMaxHandles ? handles_[handle] : -1;
}

void Dos::call(Cpu& cpu) {
    const uint8_t function = cpu.ah();
    const uint32_t edx = cpu.reg(Reg::kEdx);
    Machine& machine = cpu.machine();
    switch (function) {
        case 0x02:
            write_console(1, std::string(1, static_cast<char>(edx)));
            break;
        case 0x07:
        case 0x08: {
            const int key = keyboard_.take();
            cpu.set_8(Reg::kEax, false, key == kKeyEnd ? 0x1A : static_cast<uint8_t>(key));
            break;
        }
        case 0x09: {
            const uint32_t at = linear(cpu.reg(Reg::kDs), edx);
            std::string text;
            for (uint8_t c = 0; text.size() < 0x10000; text += static_cast<char>(c)) {
                cpu.read(at + static_cast<uint32_t>(text.size()), &c, 1);
                if (c == '$') {
                    break;
                }
            }
            write_console(1, text);
            break;
        }
        case 0x0B:
            cpu.set_8(Reg::kEax, false, input_ready() ? 0xFF : 0x00);
            break;
        case 0x25: {
            const uint16_t vector[2] = {static_cast<uint16_t>(edx),
                                        static_cast<uint16_t>(cpu.reg(Reg::kDs))};
            cpu.write(cpu.al() * 4u, reinterpret_cast<const uint8_t*>(vector), 4);
            break;
        }
        case 0x2C: {
            machine.clock().advance(kFirmwareCallNs);
            const uint64_t hundredths =
                (kPowerOnSeconds * 100 + machine.clock().now_ns() / 10000000) %
                (kSecondsPerDay * 100);
            const uint64_t seconds = hundredths / 100;
            cpu.set_16(Reg::kEcx, static_cast<uint16_t>(seconds / 3600 << 8 | seconds / 60 % 60));
            cpu.set_16(Reg::kEdx, static_cast<uint16_t>(seconds % 60 << 8 | hundredths % 100));
            break;
        }
        case 0x30:  // DOS 6.22
            cpu.set_ax(0x1606);
            cpu.set_16(Reg::kEbx, 0);
            cpu.set_16(Reg::kEcx, 0);
            break;
        case 0x35: {
            uint16_t vector[2];
            cpu.read(cpu.al() * 4u, reinterpret_cast<uint8_t*>(vector), 4);
            cpu.set_16(Reg::kEbx, vector[0]);
            cpu.set_reg(Reg::kEs, vector[1]);
            break;
        }
        case 0x3C:
        case 0x3D:
        case 0x3E:
        case 0x3F:
        case 0x40:
        case 0x42:
        case 0x43:
        case 0x5B:
            file_call(cpu, function);
            break;
        case 0x44:
            device_call(cpu);
            break;
        case 0x48:
        case 0x49:
        case 0x4A:
            memory_call(cpu, function);
            break;
        case 0x4C:
            flush_console();
            cpu.finish(Ending{Ending::Kind::kExit, cpu.al()});
            break;
        default:
            cpu.unsupported(0x21, function, 2, "DOS");
    }
}

void Dos::file_call(Cpu& cpu, uint8_t function) {
    const uint32_t buffer = linear(cpu.reg(Reg::kDs), cpu.reg(Reg::kEdx));
    const auto handle = static_cast<uint16_t>(cpu.reg(Reg::kEbx));
    const auto count = static_cast<uint16_t>(cpu.reg(Reg::kEcx));
    Clock& clock = cpu.machine().clock();
    switch (function) {
        case 0x3C:    // create or truncate
        case 0x3D:    // open
        case 0x5B: {  // create a new file only, never through a link
            const std::string name = host_name(cpu.read_string(buffer, kMaxPath));
            const auto slot = std::find(handles_.begin() + kFirstFileHandle, handles_.end(), -1);
            if (slot == handles_.end()) {
                fail(cpu, kTooManyOpenFiles);
                return;
            }
            int flags = O_RDWR | O_CREAT | O_TRUNC;
            if (function == 0x5B) {
                flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
            } else if (function == 0x3D) {
                constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
                const uint8_t access = cpu.al() & 7;
                if (access > 2) {
                    fail(cpu, kInvalidAccessCode);
                    return;
                }
                flags = kAccess[access];
            }
            const int fd = open_host(name, flags);
            if (fd < 0) {
                fail_errno(cpu, -fd);
                return;
            }
            *slot = fd;
            succeed(cpu, static_cast<uint16_t>(slot - handles_.begin()));
            return;
        }
        case 0x3E: {
            const int fd = host_fd(handle);
            if (fd < 0) {
                // The console handles may be closed; nothing happens to them.
                handle < kFirstFileHandle ? succeed(cpu, 0) : fail(cpu, kInvalidHandle);
                return;
            }
            handles_[handle] = -1;
            close(fd) == 0 ? succeed(cpu, 0) : fail_errno(cpu, errno);
            return;
        }
        case 0x3F: {
            std::vector<uint8_t> bytes(count);
            size_t got = 0;
            if (handle == 0) {
                while (got < count) {
                    const int key = keyboard_.take();
                    if (key == kKeyEnd) {
                        break;
                    }
                    bytes[got++] = static_cast<uint8_t>(key);
                }
            } else {
                const int fd = host_fd(handle);
                if (fd < 0) {
                    fail(cpu, handle < kFirstFileHandle ? kAccessDenied : kInvalidHandle);
                    return;
                }
                while (got < count) {
                    const ssize_t n = ::read(fd, bytes.data() + got, count - got);
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    if (n < 0) {
                        fail_errno(cpu, errno);
                        return;
                    }
                    if (n == 0) {
                        break;
                    }
                    got += static_cast<size_t>(n);
                }
            }
            cpu.write(buffer, bytes.data(), got);
            clock.advance(got * kRamAccessNs);
            succeed(cpu, static_cast<uint16_t>(got));
            return;
        }
        case 0x40: {
            std::vector<uint8_t> bytes(count);
            cpu.read(buffer, bytes.data(), count);
            clock.advance(count * kRamAccessNs);
            if (handle == 1 || handle == 2 || handle == 0) {
                write_console(handle == 2 ? 2 : 1,
                              std::string_view(reinterpret_cast<const char*>(bytes.data()), count));
                succeed(cpu, count);
                return;
            }
            const int fd = host_fd(handle);
            if (fd < 0) {
                fail(cpu, kInvalidHandle);
                return;
            }
            if (count == 0) {  // a write of nothing sets the file's end here
                const off_t at = lseek(fd, 0, SEEK_CUR);
                at >= 0 && ftruncate(fd, at) == 0 ? succeed(cpu, 0) : fail_errno(cpu, errno);
                return;
            }
            size_t done = 0;
            while (done < count) {
                const ssize_t n = ::write(fd, bytes.data() + done, count - done);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0 && errno != ENOSPC) {
                    fail_errno(cpu, errno);
                    return;
                }
                if (n <= 0) {
                    break;  // the disk is full: DOS writes what fits and says how much
                }
                done += static_cast<size_t>(n);
            }
            succeed(cpu, static_cast<uint16_t>(done));
            return;
        }
        case 0x42: {
            const int fd = host_fd(handle);
            constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
            if (fd < 0 || cpu.al() > 2) {
                fail(cpu, fd < 0 ? kInvalidHandle : kInvalidFunction);
                return;
            }
            const auto offset = static_cast<int32_t>(count << 16 | (cpu.reg(Reg::kEdx) & 0xFFFF));
            const off_t at = lseek(fd, offset, kWhence[cpu.al()]);
            if (at < 0) {
                fail_errno(cpu, errno);
                return;
            }
            cpu.set_16(Reg::kEdx, static_cast<uint16_t>(at >> 16));
            succeed(cpu, static_cast<uint16_t>(at));
            return;
        }
        case 0x43: {
            if (cpu.al() != 0x00) {
                cpu.unsupported(0x21, cpu.reg(Reg::kEax) & 0xFFFF, 4, "DOS");
            }
            const std::string name = host_name(cpu.read_string(buffer, kMaxPath));
            struct stat status;
            if (stat(name.c_str(), &status) != 0) {
                fail_errno(cpu, errno);
                return;
            }
            cpu.set_16(Reg::kEcx, S_ISDIR(status.st_mode) ? kAttributeDirectory : 0);
            succeed(cpu, 0);
            return;
        }
    }
}

void Dos::device_call(Cpu& cpu) {
    const auto handle = static_cast<uint16_t>(cpu.reg(Reg::kEbx));
    const int fd = host_fd(handle);
    const bool console = handle < 3;
    if (!console && fd < 0) {
        fail(cpu, kInvalidHandle);
        return;
    }
    switch (cpu.al()) {
        case 0x00:  // device information
            cpu.set_16(Reg::kEdx, console && (handle != 0 || keyboard_.from_keyboard())
                                      ? kDeviceConsole
                                      : kFileOnDriveC);
            succeed(cpu, static_cast<uint16_t>(cpu.reg(Reg::kEdx)));
            return;
        case 0x06: {  // input status: FFh when a read would give a byte
            bool ready = true;
            if (handle == 0) {
                ready = input_ready();
            } else if (!console) {
                struct stat status;
                const off_t at = lseek(fd, 0, SEEK_CUR);
                ready = fstat(fd, &status) == 0 && at < status.st_size;
            }
            succeed(cpu, ready ? 0x44FF : 0x4400);
            return;
        }
        default:
            cpu.unsupported(0x21, cpu.reg(Reg::kEax) & 0xFFFF, 4, "DOS");
    }
}

uint16_t Dos::largest_free() const {
    uint16_t largest = 0;
    uint16_t at = kArenaSegment;
    for (const auto& [segment, paragraphs] : blocks_) {
        if (segment + paragraphs <= at) {
            continue;
        }
        if (segment >= at) {
            largest = std::max<uint16_t>(largest, static_cast<uint16_t>(segment - at));
        }
        at = std::max<uint16_t>(at, static_cast<uint16_t>(segment + paragraphs));
    }
    return std::max<uint16_t>(largest, static_cast<uint16_t>(kMemoryTop - at));
}

// Blocks in paragraphs, first fit from 2000h, without DOS's memory control
// blocks between them; below 2000h only the program's own block grows and
// shrinks.  So a block's address is the one the hosted build prints.
void Dos::memory_call(Cpu& cpu, uint8_t function) {
    const auto paragraphs = static_cast<uint16_t>(cpu.reg(Reg::kEbx));
    const auto segment = static_cast<uint16_t>(cpu.reg(Reg::kEs));
    switch (function) {
        case 0x48: {
            uint16_t at = kArenaSegment;
            for (const auto& [start, length] : blocks_) {
                if (start + length <= at) {
                    continue;
                }
                if (start >= at && start - at >= paragraphs) {
                    break;
                }
                at = std::max<uint16_t>(at, static_cast<uint16_t>(start + length));
            }
            if (paragraphs == 0 || kMemoryTop - at < paragraphs) {
                cpu.set_16(Reg::kEbx, largest_free());
                fail(cpu, kInsufficientMemory);
                return;
            }
            blocks_[at] = paragraphs;
            succeed(cpu, at);
            return;
        }
        case 0x49:
            blocks_.erase(segment) == 1 ? succeed(cpu, 0) : fail(cpu, kInvalidBlock);
            return;
        case 0x4A: {
            const auto block = blocks_.find(segment);
            if (block == blocks_.end()) {
                fail(cpu, kInvalidBlock);
                return;
            }
            const auto next = std::next(block);
            const uint32_t room = (next == blocks_.end() ? kMemoryTop : next->first) - segment;
            if (paragraphs > room) {
                cpu.set_16(Reg::kEbx, static_cast<uint16_t>(room));
                fail(cpu, kInsufficientMemory);
                return;
            }
            block->second = paragraphs;
            succeed(cpu, segment);
            return;
        }
    }
}

}  // namespace sim::x86
