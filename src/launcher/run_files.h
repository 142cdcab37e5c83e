// The files a run of zelkov-sim holds from start to end: the flash file and
// the trace.  Each is locked against other runs while it is held, and none
// is opened in a way that could block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace hosted {

// A file descriptor, closed (and so unlocked) with its owner.
class HeldFile {
public:
    explicit HeldFile(int fd = -1) : fd_(fd) {}
    HeldFile(HeldFile&& other) noexcept : fd_(other.release()) {}
    HeldFile& operator=(HeldFile&& other) noexcept;
    ~HeldFile();
    int fd() const { return fd_; }
    int release();

private:
    int fd_;
};

// The flash file of a chip of `size` bytes, locked for the run.  A missing
// one is made from the chip's factory image, with the signals that end a run
// held off until it is whole; what runs killed outright left half made beside
// it, and no run holds, is removed first.  When it has the chip's size,
// its blocks are reserved, so that a full file system refuses it now and not
// at a write through the mapping.  Throws std::runtime_error with the reason.
HeldFile hold_flash_file(const std::string& path, uint32_t size);

// The trace file, open for writing and emptied; locked when it is a regular
// file.  Refused when it is the flash file under any name, or a file that
// holds something other than an earlier trace.  Throws std::runtime_error
// with the reason.
std::FILE* open_trace_file(const std::string& path, const std::string& flash_path);

}  // namespace hosted
