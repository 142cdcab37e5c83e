#include "sim/x86/dos.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
constexpr uint16_t kDeviceOther = 0x0080;  // a device, neither console nor clock
constexpr uint16_t kAttributeDirectory = 0x10;

// A critical error: DOS calls the program's int 24h handler with a frame
// that returns to kCriticalReturn, where int kCriticalAnswer hands the
// handler's answer back to DOS.  BP:SI points at the disk's device header.
constexpr uint16_t kCriticalReturn = 0x0001;
constexpr uint8_t kCriticalAnswer = 0xF0;
// Ctrl-Break's int 23h handler returns to kBreakReturn: int kBreakAnswer.
constexpr uint16_t kBreakReturn = 0x0003;
constexpr uint8_t kBreakAnswer = 0xF1;
constexpr uint16_t kDiskDeviceHeader = 0x0010;
constexpr size_t kDeviceHeaderSize = 18;  // attribute word 0: a block device
constexpr uint8_t kDriveC = 2;
constexpr uint8_t kWriting = 0x01;
constexpr uint8_t kDataArea = 0x06;
constexpr uint8_t kFailAllowed = 0x08;
constexpr uint8_t kRetryAllowed = 0x10;
constexpr uint8_t kIgnoreAllowed = 0x20;
constexpr int kMaxRetries = 5;  // then the call fails: a program may retry for ever
enum Answer : uint8_t { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };

// The registers DOS keeps for the interrupted call, in the order its frame
// holds the first nine.
constexpr Reg kFrameRegs[] = {Reg::kEax, Reg::kEbx, Reg::kEcx, Reg::kEdx, Reg::kEsi,
                              Reg::kEdi, Reg::kEbp, Reg::kDs,  Reg::kEs};
constexpr Reg kKeptRegs[] = {Reg::kEax, Reg::kEbx,    Reg::kEcx, Reg::kEdx, Reg::kEsi,
                             Reg::kEdi, Reg::kEbp,    Reg::kDs,  Reg::kEs,  Reg::kEsp,
                             Reg::kEip, Reg::kEflags, Reg::kCs};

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
constexpr uint16_t kFailedByHandler = 0x53;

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

}  // namespace

Dos::Dos(Cpu& cpu, Console& console, Keyboard& keyboard)
    : cpu_(cpu),
      console_(console),
      keyboard_(keyboard),
      handles_(kMaxHandles, -1),
      names_(kMaxHandles),
      lengths_(kMaxHandles, -1) {
    cpu.serve(0x21, [this](Cpu& c) {
        retries_ = 0;
        call(c);
    });
    cpu.serve(kCriticalAnswer, [this](Cpu& c) { critical_answered(c); });
    cpu.serve(kBreakAnswer, [this](Cpu& c) { break_returned(c); });
    cpu.serve(0x20, [](Cpu& c) { c.finish(Ending{Ending::Kind::kExit, 0}); });
}

void Dos::power_off() {
    for (size_t handle = 0; handle < handles_.size(); ++handle) {
        if (handles_[handle] >= 0 && lengths_[handle] >= 0) {
            if (ftruncate(handles_[handle], lengths_[handle]) != 0) {
                std::perror("zelkov-sim: cannot cut a file back at the power cut");
            }
        }
    }
}

Dos::~Dos() {
    for (const int fd : handles_) {
        if (fd >= 0) {
            ::close(fd);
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
    if (std::string refused = com_size_refusal(path, program.size()); !refused.empty()) {
        return refused;
    }
    // The switches one blank apart, as the 126 characters of a DOS command
    // line hold them.
    std::string tail;
    for (const std::string& arg : args) {
        if (std::string refused = argument_refusal(arg); !refused.empty()) {
            return refused;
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
    // iret; int kCriticalAnswer; int kBreakAnswer
    const uint8_t dos_code[] = {0xCF, 0xCD, kCriticalAnswer, 0xCD, kBreakAnswer};
    cpu_.write(linear(kIretSegment, 0), dos_code, sizeof dos_code);
    const uint8_t device_header[kDeviceHeaderSize] = {};
    cpu_.write(linear(kIretSegment, kDiskDeviceHeader), device_header, sizeof device_header);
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

uint32_t Dos::program_block_bytes() const {
    const auto block = blocks_.find(kPspSegment);
    return block == blocks_.end() ? 0x10000 : std::min<uint32_t>(block->second * 16u, 0x10000);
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
// own (a progress line about to be overwritten) stays.  The bytes take the
// board the console's time.
void Dos::write_console(int stream, std::string_view bytes) {
    cpu_.machine().clock().advance(console_.to_file(stream) ? ConsoleTime::file_ns(bytes.size())
                                                            : console_time_.screen_ns(bytes));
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

// A name that is not there: DOS tells a missing file (02h) from a missing
// directory (03h).
void Dos::fail_name(Cpu& cpu, const std::string& name, int error) {
    const size_t slash = name.rfind('/');
    struct stat status;
    if (error == ENOENT && slash != std::string::npos &&
        (stat(slash == 0 ? "/" : name.substr(0, slash).c_str(), &status) != 0 ||
         !S_ISDIR(status.st_mode))) {
        fail(cpu, kPathNotFound);
        return;
    }
    fail_errno(cpu, error);
}

// A host file for DOS, or -errno.  DOS opens no directory as a file, and no
// file behind the PC's hardware (the flash chip's contents); a FIFO without
// a reader fails at once.  A regular file opened for writing is locked while
// open, and refused when another holder has it locked (another run of the
// emulator, or this one's own trace), as SHARE refuses a file in use.
// O_TRUNC waits until the file is known to be one DOS may open.
int Dos::open_host(const std::string& name, int flags) const {
    struct stat status;
    if ((flags & O_ACCMODE) == O_RDWR && (flags & O_CREAT) != 0 &&
        stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
        flags = (flags & ~O_ACCMODE) | O_WRONLY;  // a FIFO made anew is one to write
    }
    const int fd = ::open(name.c_str(), (flags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        return -errno;
    }
    int error = 0;
    if (fstat(fd, &status) != 0) {
        error = errno;
    } else if (S_ISDIR(status.st_mode) || is_hardware(status)) {
        error = EACCES;
    } else if ((flags & O_ACCMODE) != O_RDONLY && S_ISREG(status.st_mode) &&
               flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = EACCES;
    } else if ((flags & O_TRUNC) != 0 && S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd);
        return -error;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool Dos::is_hardware(const struct stat& status) const {
    return std::any_of(hardware_files_.begin(), hardware_files_.end(),
                       [&status](const std::pair<dev_t, ino_t>& file) {
                           return file.first == status.st_dev && file.second == status.st_ino;
                       });
}

bool Dos::is_hardware_file(const std::string& name) const {
    struct stat status;
    return stat(name.c_str(), &status) == 0 && is_hardware(status);
}

// Standard input would give a byte at once: a key is waiting, or a file
// has bytes left.
bool Dos::input_ready() {
    return keyboard_.from_keyboard() ? keyboard_.key_waiting() : !keyboard_.at_end();
}

int Dos::host_fd(uint16_t handle) const {
    return handle >= kFirstFileHandle && handle < kMaxHandles ? handles_[handle] : -1;
}

Dos::Interrupted Dos::keep(Cpu& cpu, uint8_t how) {
    Interrupted interrupted{how, {}};
    for (size_t i = 0; i < std::size(kKeptRegs); ++i) {
        interrupted.regs[i] = cpu.reg(kKeptRegs[i]);
    }
    return interrupted;
}

// The registers back as they were, and the guest on where it was.
void Dos::resume(Cpu& cpu, const Interrupted& interrupted) {
    uint16_t cs = 0;
    uint16_t ip = 0;
    for (size_t i = 0; i < std::size(kKeptRegs); ++i) {
        if (kKeptRegs[i] == Reg::kCs) {
            cs = static_cast<uint16_t>(interrupted.regs[i]);
        } else if (kKeptRegs[i] == Reg::kEip) {
            ip = static_cast<uint16_t>(interrupted.regs[i]);
        } else {
            cpu.set_reg(kKeptRegs[i], interrupted.regs[i]);
        }
    }
    cpu.jump(cs, ip);
}

// Enters the program's handler at interrupt `vector` with the flags as they
// stand and a return that comes back to DOS at `back`.
void Dos::enter_handler(Cpu& cpu, uint8_t vector, uint16_t back) {
    cpu.push(static_cast<uint16_t>(cpu.reg(Reg::kEflags)));
    cpu.push(kIretSegment);
    cpu.push(back);
    uint16_t handler[2];
    cpu.read(vector * 4u, reinterpret_cast<uint8_t*>(handler), 4);
    cpu.jump(handler[1], handler[0]);
}

// Ctrl-Break, once the emulated time has come, at DOS's next check (every
// call, as with BREAK ON, but not within a critical error): "^C" echoed, the
// program's int 23h handler called, and the call goes on if it returns.
bool Dos::ctrl_break(Cpu& cpu) {
    const std::optional<uint64_t>& at_ms = cpu.machine().faults().ctrl_break_ms;
    if (break_taken_ || critical_ || !at_ms || cpu.machine().clock().now_ns() < *at_ms * 1000000) {
        return false;
    }
    break_taken_ = true;
    write_console(1, "^C\r\n");
    breaking_ = keep(cpu, 0);
    enter_handler(cpu, 0x23, kBreakReturn);
    return true;
}

void Dos::break_returned(Cpu& cpu) {
    if (!breaking_) {
        cpu.unsupported(kBreakAnswer, cpu.ah(), 2, "DOS");
    }
    const Interrupted interrupted = *breaking_;
    breaking_.reset();
    resume(cpu, interrupted);
    call(cpu);
}

// A disk error in the call being served: DOS asks the program's int 24h
// handler what to do (how: the AH bits, read or write and the answers
// allowed) and does it once the handler returns.  False when there is no
// error and the call goes on.
bool Dos::critical(Cpu& cpu, DiskError error, uint8_t how) {
    if (error == DiskError::kNone) {
        return false;
    }
    if (critical_) {  // an error within the handler fails its call at once
        fail(cpu, kFailedByHandler);
        return true;
    }
    critical_ = keep(cpu, how);
    const auto flags = static_cast<uint16_t>(cpu.reg(Reg::kEflags));
    cpu.push(flags);
    cpu.push(static_cast<uint16_t>(cpu.reg(Reg::kCs)));
    cpu.push(static_cast<uint16_t>(cpu.reg(Reg::kEip)));
    for (const Reg r : kFrameRegs) {
        cpu.push(static_cast<uint16_t>(cpu.reg(r)));
    }
    cpu.set_ax(static_cast<uint16_t>((how | kDataArea) << 8 | kDriveC));
    cpu.set_16(Reg::kEdi, static_cast<uint16_t>(error));
    cpu.set_16(Reg::kEbp, kIretSegment);
    cpu.set_16(Reg::kEsi, kDiskDeviceHeader);
    enter_handler(cpu, 0x24, kCriticalReturn);
    return true;
}

// An answer that is not allowed becomes fail, and a fail that is not
// allowed abort, as DOS 3 and later do.
void Dos::critical_answered(Cpu& cpu) {
    if (!critical_) {
        cpu.unsupported(kCriticalAnswer, cpu.ah(), 2, "DOS");
    }
    const Interrupted interrupted = *critical_;
    critical_.reset();
    uint8_t answer = cpu.al();
    resume(cpu, interrupted);
    if ((answer == kIgnore && (interrupted.how & kIgnoreAllowed) == 0) ||
        (answer == kRetry && ((interrupted.how & kRetryAllowed) == 0 || retries_ >= kMaxRetries)) ||
        answer > kFail) {
        answer = kFail;
    }
    if (answer == kFail && (interrupted.how & kFailAllowed) == 0) {
        answer = kAbort;
    }
    switch (answer) {
        case kIgnore:  // a read or a write that DOS takes as done
            succeed(cpu, static_cast<uint16_t>(cpu.reg(Reg::kEcx)));
            break;
        case kRetry:
            ++retries_;
            call(cpu);
            break;
        case kAbort:
            flush_console();
            cpu.finish(Ending{Ending::Kind::kExit, 0});
            break;
        default:
            fail(cpu, kFailedByHandler);
    }
}

// The BIOS service a call reaches through DOS's drivers, or null: the disk
// for every file and for standard output when that is a file, the timer for
// the clock.  Handles 0-4 are devices.
const char* Dos::bios_service_of(Cpu& cpu, uint8_t function) {
    const auto handle = static_cast<uint16_t>(cpu.reg(Reg::kEbx));
    switch (function) {
        case 0x02:
        case 0x09:
            return console_.to_file(1) ? "disk" : nullptr;
        case 0x2C:
            return "timer";
        case 0x3C:
        case 0x3D:
        case 0x41:
        case 0x43:
        case 0x56:
        case 0x5B:
            return "disk";
        case 0x40:
            if (handle < 2) {
                return console_.to_file(1) ? "disk" : nullptr;
            }
            [[fallthrough]];
        case 0x3E:
        case 0x3F:
        case 0x42:
            return handle >= kFirstFileHandle ? "disk" : nullptr;
        default:
            return nullptr;
    }
}

// The one dispatch point of int 21h: each service as DOS's kernel names it.
// A call that needs the BIOS is refused first while the BIOS area shows the
// flash.
void Dos::call(Cpu& cpu) {
    Machine& machine = cpu.machine();
    if (machine.bios_area_shows_flash()) {
        if (const char* service = bios_service_of(cpu, cpu.ah())) {
            machine.call_bios("DOS call int 21h function " + hex(cpu.ah(), 2) + "h", service);
        }
    }
    if (ctrl_break(cpu)) {
        return;
    }
    switch (cpu.ah()) {
        case 0x02:  // display output
            std_con_output(cpu);
            break;
        case 0x07:  // direct console input without echo
            raw_con_input(cpu);
            break;
        case 0x08:  // console input without echo
            std_con_input_no_echo(cpu);
            break;
        case 0x09:  // display string
            std_con_string_output(cpu);
            break;
        case 0x0B:  // check input status
            std_con_input_status(cpu);
            break;
        case 0x25:  // set interrupt vector
            set_interrupt_vector(cpu);
            break;
        case 0x2C:  // get time
            get_time(cpu);
            break;
        case 0x30:  // get DOS version
            get_version(cpu);
            break;
        case 0x35:  // get interrupt vector
            get_interrupt_vector(cpu);
            break;
        case 0x3C:  // create or truncate a file
            creat(cpu);
            break;
        case 0x3D:  // open a file
            open(cpu);
            break;
        case 0x3E:  // close a handle
            close(cpu);
            break;
        case 0x3F:  // read from a handle
            read(cpu);
            break;
        case 0x40:  // write to a handle
            write(cpu);
            break;
        case 0x41:  // delete a file
            unlink(cpu);
            break;
        case 0x42:  // move the file pointer
            lseek(cpu);
            break;
        case 0x43:  // get a file's attributes
            chmod(cpu);
            break;
        case 0x44:  // device control
            ioctl(cpu);
            break;
        case 0x48:  // allocate memory
            alloc(cpu);
            break;
        case 0x49:  // free memory
            dealloc(cpu);
            break;
        case 0x4A:  // resize a memory block
            setblock(cpu);
            break;
        case 0x4C:  // end the program
            exit(cpu);
            break;
        case 0x56:  // rename a file
            rename(cpu);
            break;
        case 0x5B:  // create a new file only
            create_new_file(cpu);
            break;
        default:
            cpu.unsupported(0x21, cpu.ah(), 2, "DOS");
    }
}

void Dos::std_con_output(Cpu& cpu) {
    write_console(1, std::string(1, static_cast<char>(cpu.reg(Reg::kEdx))));
}

void Dos::raw_con_input(Cpu& cpu) {
    const int key = keyboard_.take();
    cpu.set_8(Reg::kEax, false, key == kKeyEnd ? 0x1A : static_cast<uint8_t>(key));
}

void Dos::std_con_input_no_echo(Cpu& cpu) {
    raw_con_input(cpu);
}

void Dos::std_con_string_output(Cpu& cpu) {
    const uint32_t at = linear(cpu.reg(Reg::kDs), cpu.reg(Reg::kEdx));
    std::string text;
    for (uint8_t c = 0; text.size() < 0x10000; text += static_cast<char>(c)) {
        cpu.read(at + static_cast<uint32_t>(text.size()), &c, 1);
        if (c == '$') {
            break;
        }
    }
    write_console(1, text);
}

void Dos::std_con_input_status(Cpu& cpu) {
    cpu.set_8(Reg::kEax, false, input_ready() ? 0xFF : 0x00);
}

void Dos::set_interrupt_vector(Cpu& cpu) {
    const uint16_t vector[2] = {static_cast<uint16_t>(cpu.reg(Reg::kEdx)),
                                static_cast<uint16_t>(cpu.reg(Reg::kDs))};
    cpu.write(cpu.al() * 4u, reinterpret_cast<const uint8_t*>(vector), 4);
}

void Dos::get_time(Cpu& cpu) {
    Clock& clock = cpu.machine().clock();
    clock.advance(kFirmwareCallNs);
    const uint64_t hundredths = cpu.machine().time_of_day_ms() / 10;
    const uint64_t seconds = hundredths / 100;
    cpu.set_16(Reg::kEcx, static_cast<uint16_t>(seconds / 3600 << 8 | seconds / 60 % 60));
    cpu.set_16(Reg::kEdx, static_cast<uint16_t>(seconds % 60 << 8 | hundredths % 100));
}

void Dos::get_version(Cpu& cpu) {  // DOS 6.22
    cpu.set_ax(0x1606);
    cpu.set_16(Reg::kEbx, 0);
    cpu.set_16(Reg::kEcx, 0);
}

void Dos::get_interrupt_vector(Cpu& cpu) {
    uint16_t vector[2];
    cpu.read(cpu.al() * 4u, reinterpret_cast<uint8_t*>(vector), 4);
    cpu.set_16(Reg::kEbx, vector[0]);
    cpu.set_reg(Reg::kEs, vector[1]);
}

std::string Dos::name_at_ds_dx(Cpu& cpu) {
    return host_name(cpu.read_string(linear(cpu.reg(Reg::kDs), cpu.reg(Reg::kEdx)), kMaxPath));
}

// A new handle for the name at DS:DX, opened with the host's flags.  A
// disk with no room left makes no new file.
void Dos::open_handle(Cpu& cpu, int flags) {
    Disk& disk = cpu.machine().disk();
    const bool creating = (flags & O_CREAT) != 0;
    if (critical(cpu, disk.call(creating),
                 (creating ? kWriting : 0) | kFailAllowed | kRetryAllowed)) {
        return;
    }
    if (creating && disk.full()) {
        fail(cpu, kAccessDenied);
        return;
    }
    const std::string name = name_at_ds_dx(cpu);
    const auto slot = std::find(handles_.begin() + kFirstFileHandle, handles_.end(), -1);
    if (slot == handles_.end()) {
        fail(cpu, kTooManyOpenFiles);
        return;
    }
    const int fd = open_host(name, flags);
    if (fd < 0) {
        fail_name(cpu, name, -fd);
        return;
    }
    *slot = fd;
    const auto handle = static_cast<size_t>(slot - handles_.begin());
    names_[handle] = name;
    struct stat status;
    lengths_[handle] = (flags & O_ACCMODE) == O_RDONLY ? -1
                       : (flags & (O_TRUNC | O_EXCL)) != 0 || fstat(fd, &status) != 0
                           ? 0
                           : status.st_size;
    succeed(cpu, static_cast<uint16_t>(handle));
}

void Dos::creat(Cpu& cpu) {
    open_handle(cpu, O_RDWR | O_CREAT | O_TRUNC);
}

void Dos::open(Cpu& cpu) {
    constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const uint8_t access = cpu.al() & 7;
    if (access > 2) {
        fail(cpu, kInvalidAccessCode);
        return;
    }
    open_handle(cpu, kAccess[access]);
}

// Never through a link.
void Dos::create_new_file(Cpu& cpu) {
    open_handle(cpu, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
}

void Dos::close(Cpu& cpu) {
    const auto handle = static_cast<uint16_t>(cpu.reg(Reg::kEbx));
    const int fd = host_fd(handle);
    if (fd < 0) {
        // The console handles may be closed; nothing happens to them.
        handle < kFirstFileHandle ? succeed(cpu, 0) : fail(cpu, kInvalidHandle);
        return;
    }
    if (critical(cpu, cpu.machine().disk().call(false), kFailAllowed | kRetryAllowed)) {
        return;
    }
    handles_[handle] = -1;
    ::close(fd) == 0 ? succeed(cpu, 0) : fail_errno(cpu, errno);
}

void Dos::read(Cpu& cpu) {
    const auto handle = static_cast<uint16_t>(cpu.reg(Reg::kEbx));
    const auto count = static_cast<uint16_t>(cpu.reg(Reg::kEcx));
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
        Disk& disk = cpu.machine().disk();
        constexpr uint8_t kHow = kFailAllowed | kRetryAllowed | kIgnoreAllowed;
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (critical(cpu, disk.call(false), kHow) ||
            critical(cpu, disk.read(names_[handle], at < 0 ? 0 : static_cast<uint64_t>(at), count),
                     kHow)) {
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
    cpu.write(linear(cpu.reg(Reg::kDs), cpu.reg(Reg::kEdx)), bytes.data(), got);
    cpu.machine().clock().advance(got * kRamAccessNs);
    succeed(cpu, static_cast<uint16_t>(got));
}

void Dos::write(Cpu& cpu) {
    const auto handle = static_cast<uint16_t>(cpu.reg(Reg::kEbx));
    const auto count = static_cast<uint16_t>(cpu.reg(Reg::kEcx));
    std::vector<uint8_t> bytes(count);
    cpu.read(linear(cpu.reg(Reg::kDs), cpu.reg(Reg::kEdx)), bytes.data(), count);
    if (handle == 1 || handle == 2 || handle == 0) {
        write_console(handle == 2 ? 2 : 1,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), count));
        succeed(cpu, count);
        return;
    }
    cpu.machine().clock().advance(count * kRamAccessNs);
    const int fd = host_fd(handle);
    if (fd < 0) {
        fail(cpu, kInvalidHandle);
        return;
    }
    Disk& disk = cpu.machine().disk();
    if (critical(cpu, disk.call(true), kWriting | kFailAllowed | kRetryAllowed | kIgnoreAllowed)) {
        return;
    }
    if (count == 0) {  // a write of nothing sets the file's end here
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        at >= 0 && ftruncate(fd, at) == 0 ? succeed(cpu, 0) : fail_errno(cpu, errno);
        return;
    }
    // A full disk takes what fits and says how much, with no error.
    const size_t room = disk.take(count);
    size_t done = 0;
    while (done < room) {
        const ssize_t n = ::write(fd, bytes.data() + done, room - done);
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
}

// DOS deletes no directory, and no file behind the PC's hardware.
void Dos::unlink(Cpu& cpu) {
    if (critical(cpu, cpu.machine().disk().call(true), kWriting | kFailAllowed | kRetryAllowed)) {
        return;
    }
    const std::string name = name_at_ds_dx(cpu);
    struct stat status;
    if (lstat(name.c_str(), &status) != 0) {
        fail_name(cpu, name, errno);
        return;
    }
    if (S_ISDIR(status.st_mode) || is_hardware_file(name)) {
        fail(cpu, kAccessDenied);
        return;
    }
    ::unlink(name.c_str()) == 0 ? succeed(cpu, 0) : fail_errno(cpu, errno);
}

void Dos::lseek(Cpu& cpu) {
    const int fd = host_fd(static_cast<uint16_t>(cpu.reg(Reg::kEbx)));
    constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (fd < 0 || cpu.al() > 2) {
        fail(cpu, fd < 0 ? kInvalidHandle : kInvalidFunction);
        return;
    }
    if (critical(cpu, cpu.machine().disk().call(false), kFailAllowed | kRetryAllowed)) {
        return;
    }
    const auto offset =
        static_cast<int32_t>(cpu.reg(Reg::kEcx) << 16 | (cpu.reg(Reg::kEdx) & 0xFFFF));
    const off_t before = ::lseek(fd, 0, SEEK_CUR);
    const off_t at = ::lseek(fd, offset, kWhence[cpu.al()]);
    if (at < 0) {
        fail_errno(cpu, errno);
        return;
    }
    // DX:AX holds no position of 4 GB or more: no FAT file is that large, and
    // a host file that is stays where it was.
    if (at > off_t{0xFFFFFFFF}) {
        ::lseek(fd, before, SEEK_SET);
        fail(cpu, kInvalidFunction);
        return;
    }
    cpu.set_16(Reg::kEdx, static_cast<uint16_t>(at >> 16));
    succeed(cpu, static_cast<uint16_t>(at));
}

void Dos::chmod(Cpu& cpu) {
    if (cpu.al() != 0x00) {
        cpu.unsupported(0x21, cpu.reg(Reg::kEax) & 0xFFFF, 4, "DOS");
    }
    if (critical(cpu, cpu.machine().disk().call(false), kFailAllowed | kRetryAllowed)) {
        return;
    }
    const std::string name = name_at_ds_dx(cpu);
    struct stat status;
    if (stat(name.c_str(), &status) != 0) {
        fail_name(cpu, name, errno);
        return;
    }
    cpu.set_16(Reg::kEcx, S_ISDIR(status.st_mode) ? kAttributeDirectory : 0);
    succeed(cpu, 0);
}

// DS:DX to ES:DI.  DOS renames onto no name in use, and neither from nor
// onto a file behind the PC's hardware.
void Dos::rename(Cpu& cpu) {
    if (critical(cpu, cpu.machine().disk().call(true), kWriting | kFailAllowed | kRetryAllowed)) {
        return;
    }
    const std::string from = name_at_ds_dx(cpu);
    const std::string to =
        host_name(cpu.read_string(linear(cpu.reg(Reg::kEs), cpu.reg(Reg::kEdi)), kMaxPath));
    if (is_hardware_file(from) || is_hardware_file(to)) {
        fail(cpu, kAccessDenied);
        return;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        errno == EEXIST ? fail(cpu, kAccessDenied) : fail_name(cpu, from, errno);
        return;
    }
    succeed(cpu, 0);
}

void Dos::ioctl(Cpu& cpu) {
    const auto handle = static_cast<uint16_t>(cpu.reg(Reg::kEbx));
    const int fd = host_fd(handle);
    const bool console = handle < 3;
    if (!console && fd < 0) {
        fail(cpu, kInvalidHandle);
        return;
    }
    switch (cpu.al()) {
        case 0x00: {  // device information: a host file that is not a disk file is a device
            struct stat status;
            uint16_t info = kFileOnDriveC;
            if (console) {
                info = handle != 0 || keyboard_.from_keyboard() ? kDeviceConsole : kFileOnDriveC;
            } else if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode)) {
                info = kDeviceOther;
            }
            cpu.set_16(Reg::kEdx, info);
            succeed(cpu, info);
            return;
        }
        case 0x06: {  // input status: FFh when a read would give a byte
            bool ready = true;
            if (handle == 0) {
                ready = input_ready();
            } else if (!console) {
                struct stat status;
                const off_t at = ::lseek(fd, 0, SEEK_CUR);
                ready = fstat(fd, &status) == 0 && at < status.st_size;
            }
            succeed(cpu, ready ? 0x44FF : 0x4400);
            return;
        }
        default:
            cpu.unsupported(0x21, cpu.reg(Reg::kEax) & 0xFFFF, 4, "DOS");
    }
}

void Dos::exit(Cpu& cpu) {
    flush_console();
    cpu.finish(Ending{Ending::Kind::kExit, cpu.al()});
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
void Dos::alloc(Cpu& cpu) {
    const auto paragraphs = static_cast<uint16_t>(cpu.reg(Reg::kEbx));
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
}

void Dos::dealloc(Cpu& cpu) {
    blocks_.erase(static_cast<uint16_t>(cpu.reg(Reg::kEs))) == 1 ? succeed(cpu, 0)
                                                                 : fail(cpu, kInvalidBlock);
}

void Dos::setblock(Cpu& cpu) {
    const auto paragraphs = static_cast<uint16_t>(cpu.reg(Reg::kEbx));
    const auto segment = static_cast<uint16_t>(cpu.reg(Reg::kEs));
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
}

}  // namespace sim::x86
