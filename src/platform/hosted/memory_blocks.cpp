// Blocks of more than 64 KB in the emulated PC's conventional memory, so
// their addresses print as they would on DOS.  Paragraph granular, first fit,
// every block at offset 0 of its segment; zero filled, as halloc's are.
#include <cerrno>
#include <cstring>
#include <map>

#include "hosted/core_time.h"
#include "zelkov/platform.h"

namespace {

constexpr uint32_t kFirstSegment = 0x2000;  // below: the DOS kernel and the program
constexpr uint32_t kEndSegment = 0xA000;    // the end of conventional memory

// Paragraphs in use, by the segment they start at.
std::map<uint32_t, uint32_t>& blocks() {
    static std::map<uint32_t, uint32_t> in_use;
    return in_use;
}

}  // namespace

LHP plat_halloc(DWORD n, WORD cbElement) {
    const uint64_t bytes = uint64_t{n} * cbElement;  // 48 bits at most: no overflow
    if (bytes == 0) {
        hosted::detail::set_last_error(EINVAL);
        return LHP_NULL;
    }
    const uint64_t paragraphs = (bytes + 15) / 16;
    uint32_t segment = kFirstSegment;
    for (const auto& [start, length] : blocks()) {
        if (start - segment >= paragraphs) {
            break;
        }
        segment = start + length;
    }
    if (kEndSegment - segment < paragraphs) {
        hosted::detail::set_last_error(ENOMEM);
        return LHP_NULL;
    }
    blocks().emplace(segment, static_cast<uint32_t>(paragraphs));
    // Zero filled by the CPU, as the DOS build does it, in dwords.
    std::memset(hosted::detail::pc().cpu_ram() + segment * 16, 0, static_cast<size_t>(bytes));
    hosted::detail::charge_moved_bytes(bytes);
    return MakeLhp(static_cast<WORD>(segment), 0);
}

void plat_hfree(LHP lhp) {
    if (lhp.off == 0) {
        blocks().erase(lhp.seg);
    }
}

namespace hosted::detail {

void free_all_blocks() {
    blocks().clear();
}

}  // namespace hosted::detail
