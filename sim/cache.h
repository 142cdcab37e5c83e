// The processor's cache as it covers the BIOS area: 8 KB, four ways of
// 16-byte lines, write-back.  While CR0.CD is clear a read miss fills a
// line; with CD set no line is filled but the lines already held still
// answer, until WBINVD writes the dirty ones back and drops them all.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

class BiosCache {
public:
    static constexpr uint32_t kLineSize = 16;
    static constexpr uint32_t kWays = 4;
    static constexpr uint32_t kSets = 128;

    struct Line {
        uint32_t address = 0;  // of the line's first byte
        bool valid = false;
        bool dirty = false;
        uint64_t last_used = 0;
        std::array<uint8_t, kLineSize> data{};
    };

    // The line holding phys, or null.
    Line* find(uint32_t phys);
    // The way a fill of phys takes: an empty one, or the least recently
    // used, which the caller writes back first if dirty.
    Line& victim(uint32_t phys);
    void touch(Line& line) { line.last_used = ++uses_; }
    bool empty() const { return valid_lines_ == 0; }
    void fill(Line& line, uint32_t phys);  // marks it valid; the caller copies the data in
    // Calls write_back(line) for each dirty line, then drops every line.
    template <typename WriteBack>
    void flush(WriteBack&& write_back) {
        if (empty()) {
            return;  // every line is as new already; the programmers flush thousands of times
        }
        for (auto& set : sets_) {
            for (Line& line : set) {
                if (line.valid && line.dirty) {
                    write_back(line);
                }
                line = Line{};
            }
        }
        valid_lines_ = 0;
    }

private:
    static uint32_t set_of(uint32_t phys) { return phys / kLineSize % kSets; }
    static uint32_t line_of(uint32_t phys) { return phys & ~(kLineSize - 1); }

    std::array<std::array<Line, kWays>, kSets> sets_{};
    uint32_t valid_lines_ = 0;
    uint64_t uses_ = 0;
};

}  // namespace sim
