// What the randomized properties of program runs share: the boards they
// draw from, chips drawn by weight, and how a run's numbers and last line
// read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// A board or card with the largest chip its window reaches whole.
struct Reach {
    std::string_view board;
    uint32_t largest_chip;
    uint32_t page_size;
    std::string_view system_switch;  // what the system needs to find the flash there
};

struct ChipWeight {
    std::string_view chip;
    int weight;
};

inline std::string hex(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The last line of standard output that is not empty.
inline std::string final_line(const std::string& out) {
    const size_t end = out.find_last_not_of('\n');
    if (end == std::string::npos) {
        return "";
    }
    const size_t start = out.rfind('\n', end);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - start);
}
