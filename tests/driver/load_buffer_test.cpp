// LoadBuffer: a range of flash into the buffer, with the image's bytes over
// the part they cover.  The device here is a stand-in whose read routine
// gives each flash offset a byte of its own, so a byte from the wrong place
// shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/sim_pc.h"
#include "support/temp_dir.h"
#include "zelkov/driver.h"
#include "zelkov/huge.h"
#include "zelkov/settings.h"

namespace {

// Loads a range of a made-up chip through LoadBuffer in the emulated PC and compares the buffer
// with contents worked out separately. One formula gives the flash bytes and another the image
// bytes, so the read routine, the image files and the expected contents agree without stored data.
// The fixture allocates the buffer, load makes the call, and buffer copies the result back out of
// emulated memory. The tests then vary where the image lies, how long its file is and what fails,
// and several also check that the global input file handle is null afterwards.
uint8_t flash_byte(uint32_t offset) {
    return static_cast<uint8_t>(offset ^ (offset >> 8) ^ 0xA5);
}
uint8_t image_byte(uint32_t j) {
    return static_cast<uint8_t>(j * 7 + (j >> 8) * 3 + 1);
}

std::vector<uint8_t> image(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t j = 0; j < size; ++j) {
        bytes[j] = image_byte(j);
    }
    return bytes;
}

// The text with every @ replaced by the name.
std::string named(std::string text, const std::string& name) {
    // The search resumes behind the inserted name, so an @ within the name itself is not replaced
    // again, which could otherwise go on forever.
    for (size_t at = text.find('@'); at != std::string::npos;
         at = text.find('@', at + name.size())) {
        text.replace(at, 1, name);
    }
    return text;
}

// Fills the buffer from its start while the flash offset runs from the given one: for offset
// 0x1C000 the first byte is 0x00 ^ 0xC0 ^ 0xA5 = 0x65. LhpAdd works out each address anew, because
// a range may be larger than one 64 KB segment.
BOOL StandInRead(const MFID*, LHP lhpBufferBase, LHP, DWORD, HUGEOFFSET offset, DWORD cbSize) {
    for (DWORD k = 0; k < cbSize; ++k) {
        plat_pokeb(LhpAdd(lhpBufferBase, k), flash_byte(offset + k));
    }
    return TRUE;
}

BOOL FailingRead(const MFID*, LHP, LHP, DWORD, HUGEOFFSET, DWORD) {
    return FALSE;
}

const MFID kStandIn = {"stand-in", 0x01, 0x20, 0x80000, 0x4000, StandInRead, nullptr};
const MFID kFailing = {"failing", 0x01, 0x20, 0x80000, 0x4000, FailingRead, nullptr};

constexpr DWORD kPage = 0x20000;
constexpr LHP kFlashBase = {0x0000, 0xE000};

class Load : public ::testing::Test {
protected:
    // bVerbose is a global that some tests here set; left on, its messages would upset the tests
    // that compare the whole error text. The buffer is 4 * 32768 = 0x20000 bytes, exactly one
    // kPage and the largest range loaded here.
    void SetUp() override {
        bVerbose = 0;
        buffer_ = plat_halloc(4, 32768);
        ASSERT_FALSE(LhpIsNull(buffer_));
    }

    // LoadBuffer over the emulated PC, which it must never leave.
    BOOL load(const MFID* device, DWORD page, DWORD size, DWORD offset, DWORD image_size,
              const char* name) {
        BOOL loaded = FALSE;
        // The run gives back an exit code if the driver ends the program, and nothing if the
        // callback returns. After such an exit loaded would still be FALSE, so the code is checked
        // separately.
        const std::optional<int> code = pc_.run([&] {
            loaded = LoadBuffer(device, buffer_, kFlashBase, page, kPage, size, offset, image_size,
                                name);
        });
        EXPECT_EQ(code, std::nullopt);
        return loaded;
    }

    std::vector<uint8_t> buffer(uint32_t size) {
        std::vector<uint8_t> bytes(size);
        pc_.machine().read_memory(LhpFlat(buffer_), bytes.data(), size);
        return bytes;
    }

    // What the range will hold once the image is in place.
    static std::vector<uint8_t> expected(uint32_t page, uint32_t size, uint32_t offset,
                                         uint32_t image_size, uint32_t file_size) {
        std::vector<uint8_t> bytes(size);
        for (uint32_t k = 0; k < size; ++k) {
            const uint32_t o = page + k;
            // The test for o >= offset must come first, since o - offset is unsigned and would
            // wrap below the image. With page 0x1C000, offset 0x1A000 and image size 0x3000, k = 0
            // takes image byte 0x2000, and from k = 0x1000 (flash 0x1D000) the flash shows again.
            // The file size is a limit of its own, for files shorter than the size passed in.
            const bool from_file = o >= offset && o < offset + image_size && o - offset < file_size;
            bytes[k] = from_file ? image_byte(o - offset) : flash_byte(o);
        }
        return bytes;
    }

    SimPC pc_;
    TempDir dir_;
    LHP buffer_;
};

struct OverlapCase {
    const char* name;
    DWORD page;
    DWORD size;
    DWORD offset;
    DWORD image_size;
    bool opens;
};

void PrintTo(const OverlapCase& c, std::ostream* out) {
    *out << c.name;
}

class Overlap : public Load, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(Overlap, LaysTheImageOverTheFlashBytesItCovers) {
    const OverlapCase& c = GetParam();
    dir_.write_file("image.bin", image(c.image_size));
    const std::string name = dir_ / "image.bin";
    // Turns on the "Opening file" message, by which the test tells whether the file was touched at
    // all.
    bVerbose = VERBOSE_FILE;
    EXPECT_EQ(load(&kStandIn, c.page, c.size, c.offset, c.image_size, name.c_str()), TRUE)
        << pc_.err();
    EXPECT_EQ(pc_.err().find("Opening file") != std::string::npos, c.opens) << pc_.err();
    EXPECT_TRUE(buffer(c.size) == expected(c.page, c.size, c.offset, c.image_size, c.image_size));
    EXPECT_EQ(hInFile, nullptr);
}

// Both ranges are half open, so an image that merely touches the range leaves the file unopened:
// 0x1A000 + 0x2000 ends at 0x1C000, where the range starts. One byte at 0x1FFFF is the last of the
// range and lands at buffer offset 0x3FFF. In the covering case the first byte wanted is 0x10000
// into the file.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Overlap,
    ::testing::Values(OverlapCase{"before", 0x1C000, 0x4000, 0x10000, 0x2000, false},
                      OverlapCase{"ending at the start", 0x1C000, 0x4000, 0x1A000, 0x2000, false},
                      OverlapCase{"starting at the end", 0x1C000, 0x4000, 0x20000, 0x1000, false},
                      OverlapCase{"after", 0x1C000, 0x4000, 0x30000, 0x100, false},
                      OverlapCase{"ending inside", 0x1C000, 0x4000, 0x1A000, 0x3000, true},
                      OverlapCase{"ending at the end", 0x1C000, 0x4000, 0x1A000, 0x6000, true},
                      OverlapCase{"starting at the start", 0x1C000, 0x4000, 0x1C000, 0x1000, true},
                      OverlapCase{"starting inside", 0x1C000, 0x4000, 0x1F000, 0x2000, true},
                      OverlapCase{"inside", 0x1C000, 0x4000, 0x1D000, 0x1000, true},
                      OverlapCase{"one byte inside", 0x1C000, 0x4000, 0x1FFFF, 1, true},
                      // A whole page: the buffer crosses 64 KB boundaries.
                      OverlapCase{"covering", 0x20000, 0x20000, 0x10000, 0x30000, true}));

TEST_F(Load, TellsEveryStepOfTheOverlay) {
    dir_.write_file("image.bin", image(0x6000));
    const std::string name = dir_ / "image.bin";
    bVerbose = VERBOSE_FILE | VERBOSE_FLASH;
    load(&kStandIn, 0x1C000, 0x4000, 0x1A000, 0x6000, name.c_str());
    // The file offsets are flash offsets less the image's: 1c000 - 1a000 = 2000, and 4000 bytes
    // from there end at 5fff. The text also fixes the buffer's address, so a change in how
    // emulated memory is handed out shows here too.
    EXPECT_EQ(
        pc_.err(),
        named("Flash: Load Buffer from offset 1c000-1ffff, page 0-0 into buffer, size 16k\n"
              "Opening file @\n"
              "Reading file @, offset 2000 - 5fff into buffer 0 - 3fff (flash 1c000 - 3bfff)\n"
              "Reading from file to 2000:0000 len 4000\n"
              "Reading fragment from file into 2000:0000 len 4000, 4000 left              \r"
              "Read fragment from file into 2000:0000 len 4000                             \n"
              "Closing file @\n",
              name));
}

// The bytes the file does not have keep the flash's.
TEST_F(Load, AShortFileLeavesTheRestToTheFlash) {
    dir_.write_file("image.bin", image(0x1000));
    const std::string name = dir_ / "image.bin";
    // The caller promises 0x4000 bytes and the file has 0x1000, yet the load succeeds; from flash
    // 0x1D000 on the buffer must hold flash bytes.
    EXPECT_EQ(load(&kStandIn, 0x1C000, 0x4000, 0x1C000, 0x4000, name.c_str()), TRUE);
    EXPECT_TRUE(buffer(0x4000) == expected(0x1C000, 0x4000, 0x1C000, 0x4000, 0x1000));
}

TEST_F(Load, WithoutAFileLoadsTheFlashAlone) {
    EXPECT_EQ(load(&kStandIn, 0x1C000, 0x4000, 0x1C000, 0x4000, nullptr), TRUE);
    // An image size of 0 makes every expected byte a flash byte, although the call passes an image
    // range that covers everything: the null name alone turns the overlay off.
    EXPECT_TRUE(buffer(0x4000) == expected(0x1C000, 0x4000, 0, 0, 0));
}

struct FailureCase {
    const char* name;
    const MFID* device;
    bool file_is_directory;
    bool names_file;  // the report begins with the file's name
    std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadFails : public Load, public ::testing::WithParamInterface<FailureCase> {};

// The device's failure is its caller's to report; the file's is reported here.
TEST_P(LoadFails, ReportsWhatFailedAndClosesTheFile) {
    const FailureCase& c = GetParam();
    if (c.file_is_directory) {
        // A directory can be opened for reading and fails only at the first read, which reaches a
        // different report from that of a file that cannot be opened.
        std::filesystem::create_directory(dir_.path() / "image.bin");
    }
    const std::string name = dir_ / "image.bin";
    EXPECT_EQ(load(c.device, 0x1C000, 0x4000, 0x1C000, 0x4000, name.c_str()), FALSE);
    EXPECT_EQ(pc_.err(), c.names_file ? name + c.err : c.err);
    EXPECT_EQ(pc_.out(), "");
    EXPECT_EQ(hInFile, nullptr);
}

// In the device case the image file does not exist either, so the empty error text also shows that
// a failed flash read ends the load before the file is opened.
INSTANTIATE_TEST_SUITE_P(Causes, LoadFails,
                         ::testing::Values(FailureCase{"device", &kFailing, false, false, ""},
                                           FailureCase{"missing file", &kStandIn, false, true,
                                                       ": No such file or directory\n"},
                                           FailureCase{"unreadable file", &kStandIn, true, false,
                                                       "Input File: Is a directory\n"}));

}  // namespace
