/*
 * Decides which file calls fail and how many written bytes fit, from the faults given at
 * construction. Only the call count and the remaining space change during a run.
 */
#include "sim/disk.h"

#include <algorithm>
#include <cctype>

namespace sim {
namespace {

// DOS names compare in any case; the directory is not part of the match.
bool same_file(std::string_view path, std::string_view name) {
    const size_t slash = path.find_last_of("/\\:");
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::equal(base.begin(), base.end(), name.begin(), name.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
    });
}

}  // namespace

DiskError Disk::call(bool changes) {
    ++calls_;
    // The count is raised first, so not_ready_from = 5 fails the fifth call and all later ones,
    // ahead of write protection.
    if (faults_.not_ready_from && calls_ >= *faults_.not_ready_from) {
        return DiskError::kNotReady;
    }
    return changes && faults_.write_protect ? DiskError::kWriteProtect : DiskError::kNone;
}

DiskError Disk::read(std::string_view name, uint64_t offset, size_t count) const {
    const bool bad = std::any_of(
        faults_.bad_sectors.begin(), faults_.bad_sectors.end(), [&](const BadSector& sector) {
            // Testing the order first keeps the unsigned subtraction from wrapping. A bad sector
            // at 8000h is met by 200h bytes read from 7F00h, as 100h < 200h.
            return sector.offset >= offset && sector.offset - offset < count &&
                   same_file(name, sector.name);
        });
    return bad ? DiskError::kDataError : DiskError::kNone;
}

size_t Disk::take(size_t count) {
    if (!faults_.space) {
        return count;
    }
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(count, *faults_.space));
    *faults_.space -= taken;
    return taken;
}

}  // namespace sim
