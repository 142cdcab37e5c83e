// What the tests of the image runs share: a target (board, card, chip), an
// image that differs from the chip at every byte it covers, the chip as it
// must be afterwards, and the run itself on an image file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/flash_image.h"
#include "sim_run.h"

struct Target {
    std::string name;               // for the test's name
    std::vector<std::string> args;  // the emulator's options, then a card's switch
    uint32_t chip_size;
};

inline void PrintTo(const Target& t, std::ostream* out) {
    *out << t.name;
}

// The boards with their own chips, the cards, and the other chip kind on
// the default board.  The PROM card shows only the chip's first 32 KB.
inline const Target kQuarl{"quarl", {}, 0x80000};
inline const Target kQuarlOld{"quarl_old", {"--board", "quarl-old", "-A"}, 0x80000};
inline const Target kQuarl594{"quarl_594", {"--board", "quarl-594"}, 0x80000};
inline const Target kMorva{"morva", {"--board", "morva"}, 0x40000};
inline const Target kTavrek{"tavrek", {"--board", "tavrek"}, 0x80000};
inline const Target kPellion{"pellion", {"--board", "pellion"}, 0x20000};
inline const Target kDrennat{"drennat", {"--board", "drennat"}, 0x80000};
inline const Target kQuarl28F010{"quarl_am28f010", {"--chip", "am28f010"}, 0x20000};
inline const Target kQuarl28F020{"quarl_am28f020", {"--chip", "am28f020"}, 0x40000};
inline const Target kKvtr{"kvtr", {"--board", "kvtr", "-KVTR"}, 0x20000};
inline const Target kKvtr28F010{
    "kvtr_am28f010", {"--board", "kvtr", "--chip", "am28f010", "-KVTR"}, 0x20000};
// The card pages only 128 KB of it.
inline const Target kKvtr29F040{
    "kvtr_am29f040", {"--board", "kvtr", "--chip", "am29f040", "-KVTR"}, 0x80000};
inline const Target kProm{"prom", {"--board", "prom", "-P"}, 0x20000};

// An image on a target, and the flash range the run works on: the image's
// own, or its merge's (first and last byte).
struct RangeCase {
    std::string name;
    Target target;
    uint32_t offset;
    uint32_t size;
    uint32_t first;
    uint32_t last;
};

inline void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << c.name;
}

inline std::vector<std::string> with(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// As the system prints a 32-bit value with %lx.
inline std::string hex(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// As the system prints a byte with %02X.
inline std::string hex_byte(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

inline std::vector<uint8_t> factory(const Target& target) {
    return sim::factory_image(target.chip_size);
}

// size bytes for offset that differ from what the chip holds there, each by
// a different amount, so a byte that lands anywhere else shows.
inline std::vector<uint8_t> changed(const std::vector<uint8_t>& chip, uint32_t offset,
                                    uint32_t size) {
    std::vector<uint8_t> image(size);
    for (uint32_t j = 0; j < size; ++j) {
        image[j] = static_cast<uint8_t>(chip.at(offset + j) ^ (1 + j % 255));
    }
    return image;
}

inline std::vector<uint8_t> slice(const std::vector<uint8_t>& chip, uint32_t offset,
                                  uint32_t size) {
    return {chip.begin() + offset, chip.begin() + offset + size};
}

inline std::vector<uint8_t> overlaid(std::vector<uint8_t> chip, uint32_t offset,
                                     const std::vector<uint8_t>& image) {
    std::copy(image.begin(), image.end(), chip.begin() + offset);
    return chip;
}

// Runs on the target with the image as image.bin and the switches after it.
inline SimRun run_image(const Target& target, const std::vector<uint8_t>& image,
                        const std::vector<std::string>& switches, const std::string& keys = "") {
    auto dir = std::make_shared<TempDir>();
    dir->write_file("image.bin", image);
    return run_sim(with(with(target.args, {"-F:image.bin"}), switches), keys, dir);
}

inline std::vector<uint8_t> chip_after(const SimRun& run) {
    return run.dir->read_file("zelkov-sim.rom");
}

inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

inline bool contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The merge files the run left in its TMPDIR.
inline std::vector<std::string> merge_files(const SimRun& run) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(run.dir->path())) {
        if (entry.path().filename().string().starts_with("ZEL")) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}
