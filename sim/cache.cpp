/*
 * Finds, chooses and fills lines of a set-associative cache, using a running use count to order
 * each set by age.
 */
#include "sim/cache.h"

#include <algorithm>

namespace sim {

BiosCache::Line* BiosCache::find(uint32_t phys) {
    if (empty()) {
        return nullptr;
    }
    const uint32_t address = line_of(phys);
    for (Line& line : sets_[set_of(phys)]) {
        if (line.valid && line.address == address) {
            return &line;
        }
    }
    return nullptr;
}

BiosCache::Line& BiosCache::victim(uint32_t phys) {
    auto& set = sets_[set_of(phys)];
    return *std::min_element(set.begin(), set.end(), [](const Line& a, const Line& b) {
        // An empty way scores 0 and a held one at least 1, so empty ways go first.
        return (a.valid ? a.last_used + 1 : 0) < (b.valid ? b.last_used + 1 : 0);
    });
}

void BiosCache::fill(Line& line, uint32_t phys) {
    // Counted before valid is set, so replacing a held line leaves the total unchanged.
    valid_lines_ += line.valid ? 0 : 1;
    line.address = line_of(phys);
    line.valid = true;
    line.dirty = false;
    touch(line);
}

}  // namespace sim
