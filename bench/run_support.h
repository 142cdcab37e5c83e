// What the whole-run benchmarks share: a deterministic image and the
// emulated time that zelkov-sim --stats reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> image_of(uint32_t size) {
    std::vector<uint8_t> image(size);
    for (uint32_t i = 0; i < size; ++i) {
        image[i] = static_cast<uint8_t>(i * 167 + (i >> 8) * 13);
    }
    return image;
}

// The seconds of the --stats line; negative when there is none.
inline double emulated_seconds(const std::string& err) {
    const std::string label = "zelkov-sim: emulated time ";
    const size_t at = err.rfind(label);
    return at == std::string::npos ? -1 : std::stod(err.substr(at + label.size()));
}
