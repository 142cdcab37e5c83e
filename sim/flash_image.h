// The bytes of the flash chip.  Backed by the --flash file, mapped and
// written through, so whatever a run wrote survives even if it is killed; or
// by memory, for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sim {

class FlashImage {
public:
    // Maps an existing file of exactly `size` bytes.  Throws std::runtime_error
    // with a clear reason (missing, wrong size, not mappable).
    static FlashImage map_file(const std::string& path, uint32_t size);
    static FlashImage in_memory(std::vector<uint8_t> bytes);

    FlashImage(FlashImage&&) noexcept;
    FlashImage& operator=(FlashImage&&) noexcept;
    ~FlashImage();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    FlashImage() = default;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    std::vector<uint8_t> memory_;
    void* mapping_ = nullptr;  // non-null when mapped from a file
};

// A deterministic image that looks like firmware (code-like bytes, text,
// erased gaps) and whose every 16 KB block sums to zero modulo 256.
std::vector<uint8_t> factory_image(uint32_t size);

}  // namespace sim
