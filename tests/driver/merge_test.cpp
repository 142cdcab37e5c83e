// The merged range, which the driver and MergeToDisk share, and the merge
// file MergeToDisk writes: made new, every page of the range, the image over
// the flash.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/driver/driver_internal.h"
#include "stand_in_device.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"
#include "zelkov/driver.h"
#include "zelkov/settings.h"

namespace {

constexpr LHP kFlashBase = {0x0000, 0xE000};

struct RangeCase {
    const char* name;
    uint32_t chip;
    uint32_t sector;
    uint32_t page;
    uint32_t offset;
    uint32_t size;
    uint32_t start;
    uint32_t end;
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << c.name;
}

class MergedRangeOf : public ::testing::TestWithParam<RangeCase> {};

TEST_P(MergedRangeOf, IsEveryEraseUnitTheImageTouchesInWholePages) {
    const RangeCase& c = GetParam();
    const MFID device = stand_in(c.chip, c.sector);
    HUGEOFFSET start = 0;
    HUGEOFFSET end = 0;
    MergedRange(&device, c.page, c.offset, c.size, &start, &end);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, MergedRangeOf,
    ::testing::Values(
        // Bulk erase: the unit is the chip, wherever the image lies.
        RangeCase{"bulk_first_page", 0x40000, 0x40000, 0x20000, 0, 0x10000, 0, 0x40000},
        RangeCase{"bulk_last_byte", 0x40000, 0x40000, 0x20000, 0x3FFFF, 1, 0, 0x40000},
        RangeCase{"bulk_in_card_pages", 0x20000, 0x20000, 0x8000, 0x9000, 0x100, 0, 0x20000},
        // 64 KB sectors in 32 KB pages.
        RangeCase{"second_page_of_a_sector", 0x80000, 0x10000, 0x8000, 0x9000, 0x100, 0, 0x10000},
        RangeCase{"across_two_sectors", 0x80000, 0x10000, 0x8000, 0xFFFF, 2, 0, 0x20000},
        RangeCase{"ending_on_a_sector", 0x80000, 0x10000, 0x8000, 0x10000, 0x10000, 0x10000,
                  0x20000},
        RangeCase{"last_sector", 0x80000, 0x10000, 0x8000, 0x7FFFF, 1, 0x70000, 0x80000},
        // A sector smaller than the page: whole pages still.
        RangeCase{"sectors_in_a_page", 0x20000, 0x4000, 0x20000, 0x5000, 0x100, 0, 0x20000}),
    [](const auto& info) { return std::string(info.param.name); });

class Merge : public ::testing::Test {
protected:
    void SetUp() override {
        bVerbose = 0;
        reset_stand_in();
        buffer_ = plat_halloc(1, 32768);
        ASSERT_FALSE(LhpIsNull(buffer_));
        dir_.write_file("image.bin", image(0x100));
    }

    BOOL merge(const MFID& device, uint32_t offset) {
        BOOL merged = FALSE;
        EXPECT_EQ(pc_.run([&] {
            merged = MergeToDisk(out_.c_str(), in_.c_str(), &device, buffer_, kFlashBase, 0x8000,
                                 offset, 0x100);
        }),
                  std::nullopt);
        return merged;
    }

    SimPC pc_;
    TempDir dir_;
    LHP buffer_;
    const std::string in_ = dir_ / "image.bin";
    const std::string out_ = dir_ / "ZELMERGE";
};

// 64 KB sectors in 32 KB pages: both pages of the sector, in two steps.
TEST_F(Merge, WritesTheFlashOfTheRangeWithTheImageOverIt) {
    const MFID device = stand_in(0x80000, 0x10000);
    EXPECT_EQ(merge(device, 0x19000), TRUE);
    EXPECT_EQ(pc_.err(), "Merging flash 10000 - 1ffff (19000 - 190ff)with file '" + in_ +
                             "' to file '" + out_ + "'\n");
    EXPECT_TRUE(dir_.read_file("ZELMERGE") == overlaid(0x10000, 0x10000, 0x19000, 0x100));
}

TEST_F(Merge, FileHandlingTellsOfTheFilesCreation) {
    bVerbose = VERBOSE_FILE;
    const MFID device = stand_in(0x80000, 0x10000);
    EXPECT_EQ(merge(device, 0x19000), TRUE);
    EXPECT_TRUE(pc_.err().starts_with("Creating temporary file " + out_ + "\n" +
                                      "Merging flash 10000 - 1ffff"))
        << pc_.err();
}

// Never written through a name someone else took first.
TEST_F(Merge, RefusesAFileThatExists) {
    dir_.write_file("ZELMERGE", "someone else's");
    const MFID device = stand_in(0x80000, 0x10000);
    EXPECT_EQ(merge(device, 0x19000), FALSE);
    EXPECT_EQ(pc_.err(), out_ + ": File exists\n");
    EXPECT_EQ(dir_.read_text("ZELMERGE"), "someone else's");
}

// What was written stays; here, nothing.
TEST_F(Merge, APageThatCannotBeLoadedEndsIt) {
    read_fails = true;
    const MFID device = stand_in(0x80000, 0x10000);
    EXPECT_EQ(merge(device, 0x19000), FALSE);
    EXPECT_EQ(pc_.out(), "Failed to load buffer for 10000 - 17fff\n");
    EXPECT_FALSE(dir_.exists("ZELMERGE")) << "a merge file that is not whole is removed";
}

}  // namespace
