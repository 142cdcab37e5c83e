// read_file and write_file: any count between a stream and the buffer, in
// fragments of at most 32 KB from a normalised position.  The fragments are
// counted from the file-handling lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/sim_pc.h"
#include "support/temp_dir.h"
#include "zelkov/driver.h"
#include "zelkov/settings.h"

namespace {

// Moves known bytes between host files and the emulated PC's memory through write_file and
// read_file, then compares both ends. The FileIo fixture opens and closes the streams inside the
// SimPC and switches on the file messages, from which fragments recovers the size of each piece.
// The tables cover exact, odd and empty counts and files shorter than the request. The last tests
// check the position of each fragment and the text for stream errors.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 5 + (i >> 8) * 11 + (i >> 16));
    }
    return bytes;
}

// The "len" of every line that begins with the prefix.
std::vector<uint32_t> fragments(const std::string& err, const std::string& prefix) {
    // The prefix becomes part of the expression, so it must hold no characters special to a
    // regular expression. The group captures the hexadecimal length, which is why the conversion
    // below uses base 16.
    const std::regex line(prefix + R"( [0-9A-F]{4}:[0-9A-F]{4} len ([0-9a-f]+))");
    std::vector<uint32_t> sizes;
    for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) {
        sizes.push_back(static_cast<uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    }
    return sizes;
}

// The tests use this fixed address for the block SetUp allocates. SetUp checks that the block was
// granted, not where it lies, so the two have to be kept in step.
constexpr LHP kBuffer = {0x0000, 0x2000};

class FileIo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(LhpIsNull(plat_halloc(4, 32768)));
        // Without this setting there are no fragment lines to count. Tests that expect an error
        // line alone set it back to 0.
        bVerbose = VERBOSE_FILE;
    }

    // Reads the emulated memory directly, so the check does not depend on the code under test.
    std::vector<uint8_t> memory(size_t size) {
        std::vector<uint8_t> bytes(size);
        pc_.machine().read_memory(LhpFlat(kBuffer), bytes.data(), size);
        return bytes;
    }

    BOOL write(const std::string& path, LHP from, DWORD size) {
        BOOL result = FALSE;
        pc_.run([&] {
            PLATFILE* file = plat_fopen(path.c_str(), "wb");
            // A failed ASSERT leaves only the lambda, and result then stays FALSE for the caller.
            ASSERT_NE(file, nullptr);
            result = write_file(file, from, size);
            // Closing flushes the stream, so the caller can compare the file's content once this
            // method returns.
            plat_fclose(file);
        });
        return result;
    }

    // Reads into kBuffer at all times; the result is TRUE for a short file as well, so callers
    // check the memory too.
    BOOL read(const std::string& path, DWORD size) {
        BOOL result = FALSE;
        pc_.run([&] {
            PLATFILE* file = plat_fopen(path.c_str(), "rb");
            ASSERT_NE(file, nullptr);
            result = read_file(file, kBuffer, size);
            plat_fclose(file);
        });
        return result;
    }

    SimPC pc_;
    TempDir dir_;
};

// The fragments are listed in order, with their sizes in bytes.
struct FragmentCase {
    DWORD size;
    std::vector<uint32_t> fragments;
};

void PrintTo(const FragmentCase& c, std::ostream* out) {
    *out << std::hex << c.size;
}

class Fragments : public FileIo, public ::testing::WithParamInterface<FragmentCase> {};

TEST_P(Fragments, WriteMovesEveryByteInFragmentsOf32K) {
    const FragmentCase& c = GetParam();
    const std::vector<uint8_t> bytes = pattern(c.size);
    pc_.machine().write_memory(LhpFlat(kBuffer), bytes.data(), bytes.size());
    EXPECT_EQ(write(dir_ / "out.bin", kBuffer, c.size), TRUE);
    EXPECT_EQ(fragments(pc_.err(), "Writing fragment"), c.fragments);
    // Compared with == inside EXPECT_TRUE so that a failure does not print up to 128 KB.
    EXPECT_TRUE(dir_.read_file("out.bin") == bytes);
    // Holds for a count of 0 too: no fragment is written, but the closing line still appears.
    EXPECT_TRUE(pc_.err().ends_with("Finished Writing to file...\n"));
}

TEST_P(Fragments, ReadMovesEveryByteInFragmentsOf32K) {
    const FragmentCase& c = GetParam();
    const std::vector<uint8_t> bytes = pattern(c.size);
    dir_.write_file("in.bin", bytes);
    EXPECT_EQ(read(dir_ / "in.bin", c.size), TRUE);
    EXPECT_EQ(fragments(pc_.err(), "Read fragment from file into"), c.fragments);
    EXPECT_TRUE(memory(c.size) == bytes);
}

// A count of 8001h gives one full fragment of 8000h and one of a single byte, and 20000h gives
// exactly four, with no empty fragment after them. A count of 0 gives none.
INSTANTIATE_TEST_SUITE_P(Counts, Fragments,
                         ::testing::Values(FragmentCase{0, {}}, FragmentCase{0x8000, {0x8000}},
                                           FragmentCase{0x8001, {0x8000, 1}},
                                           FragmentCase{0x20000,
                                                        {0x8000, 0x8000, 0x8000, 0x8000}}));

// The request is larger than the file in each case.
struct ShortCase {
    DWORD request;
    size_t file_size;
    std::vector<uint32_t> fragments;
};

void PrintTo(const ShortCase& c, std::ostream* out) {
    *out << std::hex << c.request;
}

class ShortFile : public FileIo, public ::testing::WithParamInterface<ShortCase> {};

// The end of the file ends the read without an error; the rest of the
// buffer keeps what it held.
TEST_P(ShortFile, StopsAfterTheFirstShortFragment) {
    const ShortCase& c = GetParam();
    const std::vector<uint8_t> bytes = pattern(c.file_size);
    dir_.write_file("in.bin", bytes);
    EXPECT_EQ(read(dir_ / "in.bin", c.request), TRUE);
    EXPECT_EQ(fragments(pc_.err(), "Read fragment from file into"), c.fragments);
    std::vector<uint8_t> held = bytes;
    // The block is zero filled when allocated, so zeros past the file's bytes show that the read
    // left them alone.
    held.resize(c.request, 0);
    EXPECT_TRUE(memory(c.request) == held);
}

// In the second case the first 8000h bytes come whole and the next fragment gets 1000h, which ends
// the read. In the first case the only fragment is already short.
INSTANTIATE_TEST_SUITE_P(Counts, ShortFile,
                         ::testing::Values(ShortCase{0x8000, 0x100, {0x100}},
                                           ShortCase{0x10000, 0x9000, {0x8000, 0x1000}}));

// Every fragment starts from a normalised position, so none runs past the
// end of a segment.
TEST_F(FileIo, NormalisesThePositionBeforeEachFragment) {
    // 1800:8010 is flat 20010h, which becomes 2001:0000, and 8000h further on 2801:0000. Left as
    // it was, offset 8010h plus 8000h would come to 10010h and pass the end of the segment. The
    // count "left" is taken before the fragment is written, so the last line still shows 8000.
    EXPECT_EQ(write(dir_ / "out.bin", MakeLhp(0x1800, 0x8010), 0x10000), TRUE);
    EXPECT_EQ(pc_.err(),
              "Writing 1800:8010, len 10000 to file...\n"
              "Writing fragment 2001:0000 len 8000, 10000 left, to file            \r"
              "Writing fragment 2801:0000 len 8000, 8000 left, to file            \r"
              "Finished Writing to file...\n");
}

TEST_F(FileIo, AFullDiskIsAnOutputFileError) {
    bVerbose = 0;
    // This device opens normally and fails when data is written, so the error has to come from
    // write_file and not from the open.
    EXPECT_EQ(write("/dev/full", kBuffer, 0x20000), FALSE);
    EXPECT_EQ(pc_.err(), "Output File: No space left on device\n");
}

TEST_F(FileIo, AStreamErrorIsAnInputFileError) {
    bVerbose = 0;
    // On Linux a directory can be opened for reading and fails only at the first read, so
    // read_file itself meets the error. Unlike the end of a file, this must give FALSE.
    std::filesystem::create_directory(dir_.path() / "folder");
    EXPECT_EQ(read(dir_ / "folder", 0x8000), FALSE);
    EXPECT_EQ(pc_.err(), "Input File: Is a directory\n");
}

}  // namespace
