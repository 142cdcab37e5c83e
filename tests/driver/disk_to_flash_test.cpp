// DiskToFlash: how it cuts the image's range into program units, what each
// unit holds when the device gets it, what it says, and where it stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "stand_in_device.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"
#include "zelkov/driver.h"
#include "zelkov/settings.h"

namespace {

constexpr LHP kFlashBase = {0x0000, 0xE000};

class Transfer : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are globals, so a value left by one test would reach the next. Tests
        // override them after this point.
        bVerbose = 0;
        oSectorProtect = NO_SECTOR;
        bSectorMask = 0;
        cbPageSize = 0x20000;
        cbChecksumSize = 0x10000;
        reset_stand_in();
        // 128 KB, as large as the biggest page used here, so the largest program unit fits.
        buffer_ = plat_halloc(4, 32768);
        ASSERT_FALSE(LhpIsNull(buffer_));
    }

    // The image file holds exactly size bytes, and its first byte belongs at offset in the flash.
    // The output in pc_ adds up over several calls within one test, so a test that calls this
    // twice must look at the first output in between.
    BOOL transfer(const MFID& device, uint32_t offset, uint32_t size, WRQUAL qualify) {
        dir_.write_file("image.bin", image(size));
        const std::string name = dir_ / "image.bin";
        BOOL done = FALSE;
        EXPECT_EQ(pc_.run([&] {
            done = DiskToFlash(name.c_str(), &device, kFlashBase, buffer_, offset, size, qualify);
        }),
                  std::nullopt);
        return done;
    }

    SimPC pc_;
    TempDir dir_;
    // Shared by every transfer of a test; DiskToFlash assembles its units here.
    LHP buffer_;
};

// The header is the whole of the error stream, and units lists the start offset of each expected
// program call in order.
struct UnitCase {
    const char* name;
    uint32_t sector;
    uint32_t page;
    uint32_t offset;
    uint32_t size;
    std::string header;
    std::vector<uint32_t> units;
};

void PrintTo(const UnitCase& c, std::ostream* out) {
    *out << c.name;
}

class Units : public Transfer, public ::testing::WithParamInterface<UnitCase> {};

// Each unit is the flash's bytes with the image's over the part it covers.
TEST_P(Units, CoverTheImageAndHoldItOverTheFlash) {
    const UnitCase& c = GetParam();
    cbPageSize = c.page;
    // The checksum block shrinks with the page, so that the 32 KB page case does not keep a block
    // larger than its page.
    cbChecksumSize = c.page / 2;
    const MFID device = stand_in(0x80000, c.sector);
    EXPECT_EQ(transfer(device, c.offset, c.size, WRQUAL_PROGRAM), TRUE) << pc_.out();
    EXPECT_EQ(pc_.err(), c.header);
    // The program unit is the smaller of sector and page; the header's "Program Size" states the
    // same number.
    const uint32_t unit = c.sector < c.page ? c.sector : c.page;
    // ASSERT, because the loop indexes program_calls by the length of the expected list.
    ASSERT_EQ(program_calls.size(), c.units.size());
    for (size_t i = 0; i < c.units.size(); ++i) {
        EXPECT_EQ(program_calls[i].offset, c.units[i]) << i;
        EXPECT_EQ(program_calls[i].size, unit) << i;
        EXPECT_EQ(program_calls[i].qualify, WRQUAL_PROGRAM) << i;
        // EXPECT_TRUE over == keeps a mismatch from printing whole units of up to 128 KB.
        EXPECT_TRUE(program_calls[i].bytes == overlaid(c.units[i], unit, c.offset, c.size)) << i;
    }
}

// The first unit is the start offset rounded down to the unit, and the last is the one holding
// offset + size - 1. For 1A000h and 6000h with 16 KB units, 1A000h falls in unit 6 at 18000h and
// the last byte 1FFFFh in unit 7 at 1C000h. One byte more than a full 64 KB unit moves the last
// byte to 20000h and adds a unit.
INSTANTIATE_TEST_SUITE_P(
    Geometries, Units,
    ::testing::Values(UnitCase{"sectors_in_a_page",
                               0x4000,
                               0x20000,
                               0x1A000,
                               0x6000,
                               "Programming: Flash offset 1A000 - 1FFFF, Sector 6-7,\n"
                               " Sector Size 16k, Page size 128k -> Program Size 16k\n",
                               {0x18000, 0x1C000}},
                      // The last byte decides the last unit.
                      UnitCase{"ending_on_a_unit",
                               0x10000,
                               0x20000,
                               0x10000,
                               0x10000,
                               "Programming: Flash offset 10000 - 1FFFF, Sector 1-1,\n"
                               " Sector Size 64k, Page size 128k -> Program Size 64k\n",
                               {0x10000}},
                      UnitCase{"one_byte_past_a_unit",
                               0x10000,
                               0x20000,
                               0x10000,
                               0x10001,
                               "Programming: Flash offset 10000 - 20000, Sector 1-2,\n"
                               " Sector Size 64k, Page size 128k -> Program Size 64k\n",
                               {0x10000, 0x20000}},
                      // A sector as large as the page or larger: the unit is the page.
                      UnitCase{"sector_as_large_as_a_page",
                               0x20000,
                               0x20000,
                               0x5555,
                               0x100,
                               "Programming: Flash offset 5555 - 5654, Page 0-0,\n"
                               " Sector Size 128k, Page size 128k -> Program Size 128k\n",
                               {0}},
                      UnitCase{"whole_device_in_card_pages",
                               0x10000,
                               0x8000,
                               0,
                               0x80000,
                               "Programming: Flash offset 0 - 7FFFF, Page 0-15,\n"
                               " Sector Size 64k, Page size 32k -> Program Size 32k\n",
                               {0x00000, 0x08000, 0x10000, 0x18000, 0x20000, 0x28000, 0x30000,
                                0x38000, 0x40000, 0x48000, 0x50000, 0x58000, 0x60000, 0x68000,
                                0x70000, 0x78000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transfer, VerifyingSaysProgrammingTooAndPassesTheQualifierOn) {
    const MFID device = stand_in(0x80000, 0x10000);
    EXPECT_EQ(transfer(device, 0x1000, 0x100, WRQUAL_VERIFY), TRUE);
    // Only the beginning is compared, since the wording of the header is the same for both
    // qualifiers and the recorded call shows which one was used.
    EXPECT_TRUE(pc_.err().starts_with("Programming: Flash offset 1000 - 10FF, Sector 0-0,\n"));
    ASSERT_EQ(program_calls.size(), 1u);
    EXPECT_EQ(program_calls[0].qualify, WRQUAL_VERIFY);
}

// The first unit stays done, the third is never reached, and there is no
// checksum report.
TEST_F(Transfer, StopsAtTheFirstUnitThatFails) {
    // The range 10000h to 1BFFFh has units at 10000h, 14000h and 18000h, so this fails the middle
    // one. The failing call is recorded too, hence two calls. An empty output stream shows that no
    // checksum report began.
    failing_unit = 0x14000;
    const MFID device = stand_in(0x80000, 0x4000);
    EXPECT_EQ(transfer(device, 0x10000, 0xC000, WRQUAL_PROGRAM), FALSE);
    ASSERT_EQ(program_calls.size(), 2u);
    EXPECT_EQ(program_calls[1].offset, 0x14000u);
    EXPECT_EQ(pc_.out(), "");
}

TEST_F(Transfer, AUnitThatCannotBeLoadedIsNamed) {
    // A unit only partly covered by the image needs the flash's own bytes around it, so a failed
    // read must stop the pass before anything is programmed. The message names the whole 16 KB
    // unit although the image has only 100h bytes.
    read_fails = true;
    const MFID device = stand_in(0x80000, 0x4000);
    EXPECT_EQ(transfer(device, 0x10000, 0x100, WRQUAL_PROGRAM), FALSE);
    EXPECT_TRUE(program_calls.empty());
    EXPECT_EQ(pc_.out(), "Failed to load buffer for 10000 - 13fff\n");
}

// After the last unit, the checksum report covers the image's pages whole.
TEST_F(Transfer, EndsWithTheChecksumReportOfTheImagesPages) {
    const MFID device = stand_in(0x80000, 0x10000);
    // The image runs from 1F000h to 20FFFh and so touches two 128 KB pages, 0 and 1. The report
    // covers 0 to 3FFFFh in four 64 KB blocks, and nothing from 40000h on may appear.
    EXPECT_EQ(transfer(device, 0x1F000, 0x2000, WRQUAL_PROGRAM), TRUE);
    const std::string& out = pc_.out();
    EXPECT_EQ(out.find("Checksuming: "), 0u) << out;
    for (const char* block :
         {"     0 -   FFFF", " 10000 -  1FFFF", " 20000 -  2FFFF", " 30000 -  3FFFF"}) {
        EXPECT_NE(out.find(std::string("Checksuming: ") + block + "  : "), std::string::npos)
            << block;
    }
    EXPECT_EQ(out.find(" 40000 - "), std::string::npos) << out;
}

// A byte the flash did not keep, though the device said it programmed it:
// the read-back names it as the chip's own compare would, and the pass
// fails.  A comparison pass reads back for its checksums alone.
TEST_F(Transfer, AProgramPassFailsWhereTheFlashDoesNotHoldTheImage) {
    // The wording and letter case of the message depend on the device's sector size, so each size
    // carries its own format.
    struct Case {
        DWORD sector;
        const char* format;
    };
    for (const Case& c : {Case{0x10000, "%05X: Verify Byte %02X Failed, Read %02X\n"},
                          Case{0x40000, "%05X: Verifying Byte %02X failed, read %02X\n"}}) {
        reset_stand_in();
        // With the image placed at 20000h, this is image byte 1234h.
        lost_byte = 0x21234;
        const MFID device = stand_in(0x40000, c.sector);
        EXPECT_EQ(transfer(device, 0x20000, 0x2000, WRQUAL_PROGRAM), FALSE);
        char line[64];
        // The image's byte comes first as the one wanted, then the flash's old content, which is
        // what the read-back finds when the programming did not take.
        std::snprintf(line, sizeof line, c.format, 0x21234u, image_byte(0x1234),
                      flash_byte(0x21234));
        EXPECT_TRUE(pc_.out().ends_with(line)) << pc_.out();
        EXPECT_EQ(transfer(device, 0x20000, 0x2000, WRQUAL_VERIFY), TRUE);
    }
}

// The line is expected directly after the header on the error stream.
struct VerboseCase {
    const char* name;
    int16_t verbose;
    DWORD sector;
    BOOL mask;
    std::string line;  // after the header; empty: none
};

void PrintTo(const VerboseCase& c, std::ostream* out) {
    *out << c.name;
}

class SelectedSector : public Transfer, public ::testing::WithParamInterface<VerboseCase> {};

TEST_P(SelectedSector, IsNamedOnlyWithFlashHandlingAndASector) {
    const VerboseCase& c = GetParam();
    bVerbose = c.verbose;
    oSectorProtect = c.sector;
    bSectorMask = c.mask;
    const MFID device = stand_in(0x80000, 0x10000);
    // The result is not looked at, as these cases are about the messages alone.
    transfer(device, 0x1000, 0x100, WRQUAL_PROGRAM);
    const std::string header =
        "Programming: Flash offset 1000 - 10FF, Sector 0-0,\n"
        " Sector Size 64k, Page size 128k -> Program Size 64k\n";
    // ASSERT, because the text after the header is cut out by the header's length.
    ASSERT_TRUE(pc_.err().starts_with(header)) << pc_.err();
    const std::string after = pc_.err().substr(header.size());
    if (c.line.empty()) {
        // Other text may follow the header, so only the two wordings that name a sector are ruled
        // out.
        EXPECT_FALSE(after.starts_with("Masking") || after.starts_with("Excluding")) << after;
    } else {
        EXPECT_TRUE(after.starts_with(c.line)) << after;
    }
    // The per-unit line comes with flash handling alone.
    EXPECT_EQ(pc_.out().starts_with("Programming: Flash offset 0 - FFFF, Page 0\n"),
              (c.verbose & VERBOSE_FLASH) != 0)
        << pc_.out();
}

// The mask flag chooses between the two words, and the sector number prints in hexadecimal. Sector
// 1Ah is beyond the eight 64 KB sectors of this 512 KB device and is named all the same.
INSTANTIATE_TEST_SUITE_P(
    Settings, SelectedSector,
    ::testing::Values(VerboseCase{"excluding", VERBOSE_FLASH, 3, 0, "Excluding Sector 3\n"},
                      VerboseCase{"masking", VERBOSE_FLASH, 0x1A, 1, "Masking Sector 1A\n"},
                      VerboseCase{"no_sector", VERBOSE_FLASH, NO_SECTOR, 0, ""},
                      VerboseCase{"not_verbose", VERBOSE_FILE, 3, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
