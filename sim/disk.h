// The disk that holds the system's own files (images, backups, merge files),
// as faults make it: a write-protect tab, a disk that fills, bad sectors, a
// floppy taken out.  The file behind the flash chip is hardware, never on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

struct BadSector {
    std::string name;  // the file's name, without its directory
    uint64_t offset;
};

struct DiskFaults {
    bool write_protect = false;
    std::optional<uint64_t> space;  // the bytes the disk still takes
    std::vector<BadSector> bad_sectors;
    std::optional<uint64_t> not_ready_from;  // the first file call, from 1, the drive fails
};

// What a call meets, as DOS numbers it for its critical-error handler.
enum class DiskError { kNone = -1, kWriteProtect = 0x00, kNotReady = 0x02, kDataError = 0x04 };

class Disk {
public:
    explicit Disk(DiskFaults faults) : faults_(std::move(faults)) {}

    // One file call (open, create, read, write, seek, close, delete,
    // rename, a name's status); changes: it would change the disk.
    DiskError call(bool changes);
    // A read of count bytes at offset of the file named (any directory).
    DiskError read(std::string_view name, uint64_t offset, size_t count) const;
    // Of count bytes written, how many the disk takes; those are taken.
    size_t take(size_t count);
    bool full() const { return faults_.space && *faults_.space == 0; }

private:
    DiskFaults faults_;
    uint64_t calls_ = 0;
};

}  // namespace sim
