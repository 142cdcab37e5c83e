/*
 * Checks flash images mapped from a file or held in memory, and the generated factory image. The
 * mapping tests store through an image and then read the file again, or map it a second time, to
 * see what reached it. The factory tests look only at the returned bytes: the block sums, the
 * reset vector, and enough variety that a wrong address shows up as a wrong byte.
 */
#include "sim/flash_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Returns the text of the runtime_error that map_file throws, or an empty string if the mapping
// succeeds, so a file accepted by mistake fails the comparison with the expected message. Other
// exception types pass through to the test.
std::string refusal(const std::string& path, uint32_t size) {
    try {
        sim::FlashImage::map_file(path, size);
    } catch (const std::runtime_error& refused) {
        return refused.what();
    }
    return "";
}

// ---- Mapping ----

TEST(FlashImage, StoresGoStraightToTheFile) {
    TempDir dir;
    dir.write_file("flash.bin", std::vector<uint8_t>(0x20000, 0x5A));
    {
        sim::FlashImage image = sim::FlashImage::map_file(dir / "flash.bin", 0x20000);
        EXPECT_EQ(image.size(), 0x20000u);
        EXPECT_EQ(image.data()[0x1FFFF], 0x5A);
        image.data()[0] = 0x01;
        // The move hands over the live mapping, so the next store must land in the same file.
        sim::FlashImage moved = std::move(image);
        moved.data()[0x1FFFF] = 0x02;
        // Seen through the file while still mapped: nothing waits for an unmap.
        const std::vector<uint8_t> now = dir.read_file("flash.bin");
        EXPECT_EQ(now[0], 0x01);
        EXPECT_EQ(now[0x1FFFF], 0x02);
    }
    // The first mapping ended with the block above, so these bytes can only come from the file.
    // Byte 1 shows that the store to byte 0 left its neighbour alone.
    sim::FlashImage again = sim::FlashImage::map_file(dir / "flash.bin", 0x20000);
    EXPECT_EQ(again.data()[0], 0x01);
    EXPECT_EQ(again.data()[1], 0x5A);
    EXPECT_EQ(again.data()[0x1FFFF], 0x02);
}

TEST(FlashImage, RefusesAFileThatIsNotTheChip) {
    TempDir dir;
    // One byte short of the chip: 0x1FFFF is 131071 and 0x20000 is 131072.
    dir.write_file("short.bin", std::vector<uint8_t>(0x1FFFF, 0xFF));
    std::filesystem::create_directory(dir.path() / "dir.bin");
    EXPECT_EQ(
        refusal(dir / "short.bin", 0x20000),
        "the flash file '" + dir / "short.bin" + "' holds 131071 bytes; the chip holds 131072");
    EXPECT_EQ(
        refusal(dir / "missing.bin", 0x20000),
        "cannot open the flash file '" + dir / "missing.bin" + "': No such file or directory");
    EXPECT_EQ(refusal(dir / "dir.bin", 0x20000),
              "cannot open the flash file '" + dir / "dir.bin" + "': Is a directory");
    EXPECT_EQ(refusal("/dev/null", 0x20000), "the flash file '/dev/null' is not a regular file");
}

TEST(FlashImage, InMemoryKeepsItsBytesThroughMoves) {
    sim::FlashImage image = sim::FlashImage::in_memory({1, 2, 3});
    // Starts empty so that the next line tests move assignment onto an existing image, not move
    // construction.
    sim::FlashImage moved = sim::FlashImage::in_memory({});
    moved = std::move(image);
    moved.data()[2] = 9;
    EXPECT_EQ(std::vector<uint8_t>(moved.bytes().begin(), moved.bytes().end()),
              (std::vector<uint8_t>{1, 2, 9}));
}

// ---- The factory image ----

TEST(FactoryImage, EverySixteenKilobyteBlockSumsToZero) {
    for (const uint32_t size : {0x20000u, 0x40000u, 0x80000u}) {
        const std::vector<uint8_t> image = sim::factory_image(size);
        ASSERT_EQ(image.size(), size);
        for (uint32_t block = 0; block < size; block += 0x4000) {
            // The 0u start makes the sum an unsigned int, so carries out of the low byte are kept
            // until the modulo.
            const unsigned sum =
                std::accumulate(image.begin() + block, image.begin() + block + 0x4000, 0u);
            EXPECT_EQ(sum % 256, 0u) << "size " << size << " block " << block;
        }
    }
}

TEST(FactoryImage, IsTheSameEveryTimeAndEndsInAResetVector) {
    const std::vector<uint8_t> image = sim::factory_image(0x40000);
    EXPECT_EQ(image, sim::factory_image(0x40000));
    EXPECT_EQ(image[0x3FFF0], 0xEA) << "JMP FAR at F000:FFF0";
}

TEST(FactoryImage, LooksLikeFirmwareWithNoLargeUniformStretch) {
    const std::vector<uint8_t> image = sim::factory_image(0x80000);
    size_t longest = 0;
    for (size_t i = 0, run = 0; i < image.size(); ++i) {
        // Length of the run of equal bytes that ends at i. The bytes FF FF 00 give 1, 2, 1.
        run = i > 0 && image[i] == image[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 1024u);
    // 0x80000 / 20 is 26214, so more than about 5 percent of the image must be 0xFF.
    EXPECT_GT(std::ranges::count(image, 0xFF), 0x80000 / 20) << "erased gaps";
    const std::string text(image.begin(), image.end());
    EXPECT_NE(text.find("Copyright"), std::string::npos);
    EXPECT_NE(text.find("BIOS Version"), std::string::npos);
    // No two 16 KB blocks alike, so a wrong page or an aliased window shows.
    for (uint32_t a = 0; a < image.size(); a += 0x4000) {
        // Starting after a compares each pair once and never a block with itself.
        for (uint32_t b = a + 0x4000; b < image.size(); b += 0x4000) {
            EXPECT_FALSE(
                std::equal(image.begin() + a, image.begin() + a + 0x4000, image.begin() + b))
                << a << " and " << b;
        }
    }
}

}  // namespace
