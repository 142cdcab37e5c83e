/*
 * Holds the flash chip's bytes and builds a repeatable firmware-like image to fill them. A
 * FlashImage is backed either by a shared file mapping or by a vector it owns, and data_ points
 * into the one in use, so a move must hand over backing, size and pointer together. The factory
 * image is appended run by run, closed with the reset bytes and then corrected block by block. One
 * generator is passed through the helpers, so changing the order or number of draws changes every
 * byte that depends on a later draw.
 */
#include "sim/flash_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace sim {
namespace {

// Reads errno, so map_file builds the error before it calls close, which could overwrite the
// reason.
std::runtime_error file_error(std::string_view what, const std::string& path) {
    return std::runtime_error(std::string(what) + " '" + path + "': " + std::strerror(errno));
}

constexpr uint32_t kChecksumBlock = 0x4000;
constexpr uint8_t kErased = 0xFF;

// Small deterministic generator: the factory image is the same on every run.
class Xorshift {
public:
    // A nonzero state never becomes zero in these three steps. Zero would only ever produce zero
    // again.
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t below(uint32_t bound) { return next() % bound; }

private:
    uint32_t state_ = 0x2545F491;
};

// Real-mode instruction shapes: opcode bytes, then that many random operand bytes.
struct Instruction {
    std::array<uint8_t, 2> opcode;
    // How many elements of opcode are emitted; the unused second one is zero.
    uint8_t opcode_length;
    uint8_t operands;
};

constexpr Instruction kInstructions[] = {
    {{0x55}, 1, 0},       {{0x8B, 0xEC}, 2, 0}, {{0xB8}, 1, 2},       {{0xBA}, 1, 2},
    {{0xE8}, 1, 2},       {{0xEE}, 1, 0},       {{0xEC}, 1, 0},       {{0x3C}, 1, 1},
    {{0x74}, 1, 1},       {{0x75}, 1, 1},       {{0xCD, 0x10}, 2, 0}, {{0x8A, 0x46}, 2, 1},
    {{0x89, 0x46}, 2, 1}, {{0x26, 0x88}, 2, 1}, {{0x5D}, 1, 0},       {{0xC3}, 1, 0},
    {{0x50}, 1, 0},       {{0x58}, 1, 0},       {{0xE2}, 1, 1},       {{0x0F, 0x20}, 2, 1},
};

constexpr std::string_view kTexts[] = {
    "Copyright (C) 1993-1996 Zelkov Systems Ltd.  All Rights Reserved.",
    "BIOS Version 1.00.07.CD0",
    "Press <DEL> to enter SETUP",
    "Memory Test :     KB OK",
    "Keyboard error or no keyboard present",
    "Shadow RAM enabled",
};

// The far jump at F000:FFF0, the BIOS date, the model byte; the block
// checksum lands in the last byte.
constexpr uint8_t kResetVector[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0, '0',  '6',  '/',
                                    '1',  '4',  '/',  '9',  '6',  0x00, 0xFC, 0x00};

// Stops at end even in the middle of an instruction, so a run never outgrows the length drawn for
// it.
void put_code(std::vector<uint8_t>& out, uint32_t end, Xorshift& rng) {
    while (out.size() < end) {
        const Instruction& instruction = kInstructions[rng.below(std::size(kInstructions))];
        for (uint8_t i = 0; i < instruction.opcode_length && out.size() < end; ++i) {
            out.push_back(instruction.opcode[i]);
        }
        for (uint8_t i = 0; i < instruction.operands && out.size() < end; ++i) {
            out.push_back(static_cast<uint8_t>(rng.next() >> 24));
        }
    }
}

// Appends one text at most and may stop short of end; the loop in factory_image goes on from
// there.
void put_text(std::vector<uint8_t>& out, uint32_t end, Xorshift& rng) {
    const std::string_view text = kTexts[rng.below(std::size(kTexts))];
    for (size_t i = 0; i < text.size() && out.size() < end; ++i) {
        out.push_back(static_cast<uint8_t>(text[i]));
    }
    if (out.size() < end) {
        out.push_back(0x00);
    }
}

// Words that count with their own offset, so a page shown at the wrong
// place never matches.
void put_table(std::vector<uint8_t>& out, uint32_t end) {
    while (out.size() < end) {
        // A table starting at 1000h begins with the bytes 00 08, half its offset with the low byte
        // first. The 16-bit word starts again from zero at 128 KB.
        const auto word = static_cast<uint16_t>(out.size() >> 1);
        out.push_back(static_cast<uint8_t>(word));
        if (out.size() < end) {
            out.push_back(static_cast<uint8_t>(word >> 8));
        }
    }
}

void fix_checksum(std::span<uint8_t> block) {
    uint8_t sum = 0;
    for (const uint8_t byte : block) {
        sum += byte;
    }
    // The correction goes into the last byte that is not FF, so a gap at the block's end stays
    // erased. A block of nothing but FF uses its first byte.
    size_t last = block.size() - 1;
    while (last > 0 && block[last] == kErased) {
        --last;
    }
    // If the bytes sum to 37h, taking 37h from one of them brings the block to zero modulo 256.
    block[last] -= sum;
}

}  // namespace

FlashImage FlashImage::map_file(const std::string& path, uint32_t size) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        throw file_error("cannot open the flash file", path);
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        const std::runtime_error error = file_error("cannot examine the flash file", path);
        close(fd);
        throw error;
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        throw std::runtime_error("the flash file '" + path + "' is not a regular file");
    }
    // A shorter file could still be mapped, but touching pages wholly past its end would raise
    // SIGBUS.
    if (static_cast<uint64_t>(status.st_size) != size) {
        close(fd);
        throw std::runtime_error("the flash file '" + path + "' holds " +
                                 std::to_string(status.st_size) + " bytes; the chip holds " +
                                 std::to_string(size));
    }
    // MAP_SHARED carries stores through to the file; a private mapping would lose them.
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        const std::runtime_error error = file_error("cannot map the flash file", path);
        close(fd);
        throw error;
    }
    close(fd);  // the mapping keeps the file
    FlashImage image;
    image.mapping_ = mapping;
    image.data_ = static_cast<uint8_t*>(mapping);
    image.size_ = size;
    return image;
}

FlashImage FlashImage::in_memory(std::vector<uint8_t> bytes) {
    FlashImage image;
    image.memory_ = std::move(bytes);
    // Taken after the move, so that it points into the vector this object owns.
    image.data_ = image.memory_.data();
    image.size_ = static_cast<uint32_t>(image.memory_.size());
    return image;
}

// The member initializers have already run, so the assignment finds no old mapping to release.
FlashImage::FlashImage(FlashImage&& other) noexcept {
    *this = std::move(other);
}

FlashImage& FlashImage::operator=(FlashImage&& other) noexcept {
    if (this != &other) {
        if (mapping_ != nullptr) {
            // Needs the old size_, so it must run before the exchange below replaces it.
            munmap(mapping_, size_);
        }
        memory_ = std::move(other.memory_);
        mapping_ = std::exchange(other.mapping_, nullptr);
        size_ = std::exchange(other.size_, 0);
        other.data_ = nullptr;
        data_ = mapping_ != nullptr ? static_cast<uint8_t*>(mapping_) : memory_.data();
    }
    return *this;
}

FlashImage::~FlashImage() {
    if (mapping_ != nullptr) {
        munmap(mapping_, size_);
    }
}

std::vector<uint8_t> factory_image(uint32_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    // The last 16 bytes are kept for the reset vector. A size below 16 has no body and gets only
    // the vector's first bytes.
    const uint32_t body = size > sizeof kResetVector ? size - sizeof kResetVector : 0;
    Xorshift rng;
    while (out.size() < body) {
        const uint32_t kind = rng.below(10);
        // Code, kinds 0 to 5, gets a limit of 32 to 1055 bytes; text (6), erased gaps (7 and 8)
        // and tables (9) get 32 to 287. Either is cut at body.
        const auto end = static_cast<uint32_t>(
            std::min<size_t>(body, out.size() + 32 + rng.below(kind < 6 ? 1024 : 256)));
        if (kind < 6) {
            put_code(out, end, rng);
        } else if (kind < 7) {
            put_text(out, end, rng);
        } else if (kind < 9) {
            out.resize(end, kErased);
        } else {
            put_table(out, end);
        }
    }
    for (size_t i = 0; out.size() < size; ++i) {
        out.push_back(kResetVector[i]);
    }
    // Must come last, since changing a byte afterwards would spoil its block's sum. A size that is
    // no multiple of 4000h leaves a shorter final block.
    for (uint32_t start = 0; start < size; start += kChecksumBlock) {
        fix_checksum(std::span(out).subspan(start, std::min(kChecksumBlock, size - start)));
    }
    return out;
}

}  // namespace sim
