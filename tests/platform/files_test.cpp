// Files through the seam: bytes between host files and emulated memory, the
// create-new mode, access checks, file sizes and temporary names.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "hosted/hosted.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"
#include "zelkov/platform.h"

namespace {

// Moves bytes between real files in a temporary directory and the emulated PC's memory through the
// plat_ file calls, then compares both ends. Reads start from a host file and are checked in
// emulated memory by physical address, and writes go the other way. Refusals are checked by the
// null or false result, mostly with the reason plat_strerror gives, and by what is left on disk. A
// second fixture puts TMPDIR back after the temporary-name tests change it, since the environment
// is shared by the whole process.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // i * 7 alone would repeat every 256 bytes. Adding the page number shifts each page by
        // one, so byte 0x100 is 1 where byte 0 is 0, and data landing a page off shows in a
        // comparison. The sequence starts over after 0x10000 bytes.
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    return bytes;
}

class Files : public ::testing::Test {
protected:
    // Takes a physical address, not a far pointer, so the check does not rest on the seam's own
    // address arithmetic: 2000:0000 is 0x20000 here.
    std::vector<uint8_t> memory(uint32_t phys, size_t count) {
        std::vector<uint8_t> bytes(count);
        pc_.machine().read_memory(phys, bytes.data(), count);
        return bytes;
    }
    std::string name(std::string_view file) const { return dir_ / file; }

    // The plat_ calls take no machine argument, so this one has to live as long as the test that
    // makes them.
    SimPC pc_;
    TempDir dir_;
};

TEST_F(Files, ReadsInFragmentsIntoEmulatedMemoryUntilTheFileEnds) {
    const std::vector<uint8_t> bytes = pattern(0x9000);
    dir_.write_file("image.bin", bytes);
    PLATFILE* file = plat_fopen(name("image.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(plat_fread(MakeLhp(0x2000, 0), 0x8000, file), 0x8000);
    // Segment 0x2800 is 0x8000 bytes above 0x2000, so this fragment continues the first. Only
    // 0x9000 - 0x8000 = 0x1000 bytes are left, and a short count without the error indicator means
    // the end of the file.
    EXPECT_EQ(plat_fread(MakeLhp(0x2800, 0), 0x8000, file), 0x1000);
    EXPECT_FALSE(plat_ferror(file));
    EXPECT_EQ(plat_fread(MakeLhp(0x2900, 0), 0x8000, file), 0);
    plat_fclose(file);
    EXPECT_EQ(memory(0x20000, 0x9000), bytes);
    // The read at the end of the file stored nothing: memory just past the image is still zero.
    EXPECT_EQ(memory(0x29000, 16), std::vector<uint8_t>(16, 0));
}

TEST_F(Files, SeekThenRead) {
    const std::vector<uint8_t> bytes = pattern(0x100);
    dir_.write_file("image.bin", bytes);
    PLATFILE* file = plat_fopen(name("image.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(plat_fseek(file, 0x80), 0);
    // Asks for more than remains: 0x100 - 0x80 leaves 0x80 bytes, which land at the start of the
    // buffer, not at offset 0x80.
    EXPECT_EQ(plat_fread(MakeLhp(0x3000, 0), 0x100, file), 0x80);
    plat_fclose(file);
    EXPECT_EQ(memory(0x30000, 0x80), std::vector<uint8_t>(bytes.begin() + 0x80, bytes.end()));
}

// A far pointer's offset wraps within its segment: a read that runs past
// the end of the segment lands at its start, as on a real-mode PC.
TEST_F(Files, FragmentPastTheSegmentEndWrapsToItsStart) {
    const std::vector<uint8_t> bytes = pattern(0x20);
    dir_.write_file("image.bin", bytes);
    PLATFILE* file = plat_fopen(name("image.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // 3000:FFF0 is physical 0x3FFF0, with room for 0x10 bytes before the offset wraps. The other
    // 0x10 go to 0x30000, and 0x40000, where a linear copy would put them, stays zero.
    EXPECT_EQ(plat_fread(MakeLhp(0x3000, 0xFFF0), 0x20, file), 0x20);
    plat_fclose(file);
    EXPECT_EQ(memory(0x3FFF0, 0x10), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 0x10));
    EXPECT_EQ(memory(0x30000, 0x10), std::vector<uint8_t>(bytes.begin() + 0x10, bytes.end()));
    EXPECT_EQ(memory(0x40000, 0x10), std::vector<uint8_t>(0x10, 0));
}

TEST_F(Files, WritesFromEmulatedMemory) {
    // 0x18000 bytes exceed one 64 KB segment, so they go out as three fragments of 0x8000, the
    // segment rising by 0x800 paragraphs each time.
    const std::vector<uint8_t> bytes = pattern(0x18000);
    pc_.machine().write_memory(0x40000, bytes.data(), bytes.size());
    PLATFILE* file = plat_fopen(name("out.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(plat_fwrite(MakeLhp(0x4000, 0), 0x8000, file), 0x8000);
    EXPECT_EQ(plat_fwrite(MakeLhp(0x4800, 0), 0x8000, file), 0x8000);
    EXPECT_EQ(plat_fwrite(MakeLhp(0x5000, 0), 0x8000, file), 0x8000);
    EXPECT_FALSE(plat_ferror(file));
    plat_fclose(file);
    EXPECT_EQ(dir_.read_file("out.bin"), bytes);
}

TEST_F(Files, WbTruncatesAnExistingFile) {
    dir_.write_file("out.bin", std::string(100, 'x'));
    PLATFILE* file = plat_fopen(name("out.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(plat_fwrite(MakeLhp(0x2000, 0), 3, file), 3);
    plat_fclose(file);
    // The three bytes are zero because nothing was stored at 2000:0000. The old file was longer,
    // so a leftover x would show.
    EXPECT_EQ(dir_.read_file("out.bin"), std::vector<uint8_t>(3, 0));
}

// The error indicator shows a failed write at once, not at the close.
TEST_F(Files, FullDiskSetsTheErrorIndicator) {
    // On Linux this device opens normally and fails each write with ENOSPC. 0x100 bytes would fit
    // in a stdio buffer, so the error shows before the close only if the write is pushed out at
    // once.
    PLATFILE* file = plat_fopen("/dev/full", "wb");
    ASSERT_NE(file, nullptr);
    plat_fwrite(MakeLhp(0x2000, 0), 0x100, file);
    EXPECT_TRUE(plat_ferror(file));
    EXPECT_STREQ(plat_strerror(), "No space left on device");
    plat_fclose(file);
}

TEST_F(Files, ReadingADirectorySetsTheErrorIndicator) {
    // Linux lets a directory be opened for reading; it is the read that fails, with EISDIR.
    PLATFILE* file = plat_fopen(dir_.path().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(plat_fread(MakeLhp(0x2000, 0), 0x100, file), 0);
    EXPECT_TRUE(plat_ferror(file));
    EXPECT_STREQ(plat_strerror(), "Is a directory");
    plat_fclose(file);
}

TEST_F(Files, OpenFailuresKeepTheReason) {
    EXPECT_EQ(plat_fopen(name("missing.bin").c_str(), "rb"), nullptr);
    EXPECT_STREQ(plat_strerror(), "No such file or directory");
    // The file does not exist either, yet the reason is the invalid mode, and no file is made.
    EXPECT_EQ(plat_fopen(name("any.bin").c_str(), "r+"), nullptr);
    EXPECT_STREQ(plat_strerror(), "Invalid argument");
    EXPECT_FALSE(dir_.exists("any.bin"));
}

TEST_F(Files, NewFileModeMakesOnlyNewFiles) {
    PLATFILE* file = plat_fopen(name("new.bin").c_str(), "wx");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(plat_fwrite(MakeLhp(0x2000, 0), 4, file), 4);
    plat_fclose(file);
    EXPECT_EQ(dir_.read_file("new.bin"), std::vector<uint8_t>(4, 0));
    struct stat status;
    ASSERT_EQ(stat(name("new.bin").c_str(), &status), 0);
    // The expected mode is 0644 less the umask: 0644 under 022, 0600 under 077. The umask can be
    // read only by setting it, so the lambda sets 0 and puts the old value back at once.
    EXPECT_EQ(
        status.st_mode & 0777, 0644 & ~[] {
            const mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());

    dir_.write_file("old.bin", "keep");
    EXPECT_EQ(plat_fopen(name("old.bin").c_str(), "wx"), nullptr);
    EXPECT_STREQ(plat_strerror(), "File exists");
    EXPECT_EQ(dir_.read_text("old.bin"), "keep");
}

// A link planted where the temporary file is to go is never followed.
TEST_F(Files, NewFileModeRefusesLinks) {
    dir_.write_file("target.bin", "keep");
    std::filesystem::create_symlink(name("target.bin"), name("link.bin"));
    // The target is missing, so an open that followed the link would create nowhere.bin.
    std::filesystem::create_symlink(name("nowhere.bin"), name("dangling.bin"));
    EXPECT_EQ(plat_fopen(name("link.bin").c_str(), "wx"), nullptr);
    EXPECT_EQ(plat_fopen(name("dangling.bin").c_str(), "wx"), nullptr);
    EXPECT_EQ(dir_.read_text("target.bin"), "keep");
    EXPECT_FALSE(dir_.exists("nowhere.bin"));
}

// The file behind the emulated flash is refused under any name, in every
// mode, and before anything is truncated.
TEST_F(Files, TheFlashFileIsNeverOpened) {
    const std::vector<uint8_t> bytes = pattern(0x100);
    dir_.write_file("f.rom", bytes);
    // A hard link is the same file under a second name, so comparing path names would not catch
    // it.
    std::filesystem::create_hard_link(name("f.rom"), name("hard.rom"));
    hosted::guard_flash_file(name("f.rom").c_str());
    for (const char* mode : {"rb", "wb"}) {
        EXPECT_EQ(plat_fopen(name("hard.rom").c_str(), mode), nullptr) << mode;
        EXPECT_STREQ(plat_strerror(), "Permission denied") << mode;
    }
    EXPECT_FALSE(plat_readable(name("f.rom").c_str()));
    EXPECT_STREQ(plat_strerror(), "Permission denied");
    EXPECT_TRUE(plat_exists(name("f.rom").c_str()));
    EXPECT_EQ(dir_.read_file("f.rom"), bytes);

    // Null lifts the guard, and the same file can be read again.
    hosted::guard_flash_file(nullptr);
    EXPECT_TRUE(plat_readable(name("hard.rom").c_str()));
}

TEST_F(Files, AccessChecksAndSizes) {
    dir_.write_file("image.bin", pattern(0x9000));
    std::filesystem::create_directory(name("folder"));
    std::filesystem::create_symlink(name("nowhere.bin"), name("dangling.bin"));
    DWORD size = 0;

    EXPECT_TRUE(plat_readable(name("image.bin").c_str()));
    EXPECT_TRUE(plat_exists(name("image.bin").c_str()));
    EXPECT_TRUE(plat_filesize(name("image.bin").c_str(), &size));
    EXPECT_EQ(size, 0x9000u);

    // Stricter than plat_fopen, which does open a directory for reading.
    EXPECT_FALSE(plat_readable(name("folder").c_str()));
    EXPECT_STREQ(plat_strerror(), "Is a directory");
    EXPECT_FALSE(plat_filesize(name("folder").c_str(), &size));
    EXPECT_STREQ(plat_strerror(), "Is a directory");
    EXPECT_TRUE(plat_exists(name("folder").c_str()));

    EXPECT_FALSE(plat_readable(name("missing.bin").c_str()));
    EXPECT_STREQ(plat_strerror(), "No such file or directory");
    EXPECT_FALSE(plat_exists(name("missing.bin").c_str()));
    EXPECT_FALSE(plat_filesize(name("missing.bin").c_str(), &size));

    // A link to nothing still takes the name: writing there would follow it.
    EXPECT_TRUE(plat_exists(name("dangling.bin").c_str()));
    // Unlike plat_exists, this check follows the link and finds nothing to read.
    EXPECT_FALSE(plat_readable(name("dangling.bin").c_str()));
}

class TempNames : public Files {
protected:
    void SetUp() override {
        if (const char* tmpdir = std::getenv("TMPDIR")) {
            // Copied, because a later setenv may invalidate the pointer getenv returned. An empty
            // optional means the variable was not set, which differs from set to an empty string.
            saved_ = tmpdir;
        }
    }
    void TearDown() override {
        if (saved_) {
            setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    std::optional<std::string> saved_;
};

TEST_F(TempNames, TheNameInTheTemporaryDirectoryWhichRemoveDeletes) {
    setenv("TMPDIR", dir_.path().c_str(), 1);
    const char* temp = plat_tempname("ZELAB12C");
    ASSERT_NE(temp, nullptr);
    const std::string name(temp);
    EXPECT_EQ(name, dir_ / "ZELAB12C");

    // Mode wx succeeds only if the name is still free, so plat_tempname has not created the file
    // itself.
    PLATFILE* file = plat_fopen(name.c_str(), "wx");
    ASSERT_NE(file, nullptr);
    plat_fclose(file);
    EXPECT_TRUE(plat_remove(name.c_str()));
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(plat_remove(name.c_str()));
    EXPECT_STREQ(plat_strerror(), "No such file or directory");
}

TEST_F(TempNames, SlashTmpWithoutTmpdirAndNullForAMissingDirectory) {
    unsetenv("TMPDIR");
    const char* name = plat_tempname("ZELAB12C");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "/tmp/ZELAB12C");

    // A TMPDIR that does not exist gives null; there is no falling back to /tmp.
    setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
    EXPECT_EQ(plat_tempname("ZELAB12C"), nullptr);
    EXPECT_STREQ(plat_strerror(), "No such file or directory");
}

}  // namespace
