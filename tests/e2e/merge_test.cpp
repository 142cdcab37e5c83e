// The merge file of a partial image on a chip whose erase unit is larger
// than a page: made new in TMPDIR with the ZEL prefix, holding every erase
// unit the image touches with the image laid over the flash, named in the
// confirmation line, removed after a run that ended well and kept, named in
// the last lines, after one that did not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

class MergeFile : public ::testing::TestWithParam<RangeCase> {};

TEST_P(MergeFile, HoldsTheErasedUnitsWithTheImageUntilTheRunEndsWell) {
    const RangeCase& c = GetParam();
    const std::vector<uint8_t> before = factory(c.target);
    const std::vector<uint8_t> image = changed(before, c.offset, c.size);
    const std::vector<uint8_t> merge =
        slice(overlaid(before, c.offset, image), c.first, c.last + 1 - c.first);
    // The last byte of the range never takes its value: the run fails.
    Target failing = c.target;
    failing.args.insert(failing.args.begin(), {"--fault", "program-fail=" + hex(c.last)});
    ASSERT_NE(merge.back(), 0xFF);
    const SimRun failed = run_image(failing, image, {"-Q", "-O:" + hex(c.offset)});
    EXPECT_EQ(failed.exit_code, 0);
    const std::vector<std::string> kept = merge_files(failed);
    ASSERT_EQ(kept.size(), 1u);
    const std::string path = *failed.dir / kept[0];
    EXPECT_TRUE(contains(failed.err, "Merging flash " + hex(c.first) + " - " + hex(c.last) + " (" +
                                         hex(c.offset) + " - " + hex(c.offset + c.size - 1) +
                                         ")with file 'image.bin' to file '" + path + "'\n"))
        << failed.err.substr(0, 400);
    EXPECT_TRUE(contains(failed.err, "Programming flash at offset " + hex(c.first) + " - " +
                                         hex(c.last) + " with file '" + path + "'\n"));
    EXPECT_TRUE(failed.out.ends_with("Programing Failed!\n\n")) << failed.out;
    EXPECT_TRUE(failed.err.ends_with("Merge file '" + path +
                                     "' kept: the same command again programs from it\n"))
        << failed.err.substr(failed.err.size() - 300);
    EXPECT_TRUE(failed.dir->read_file(kept[0]) == merge);

    const SimRun run = run_image(c.target, image, {"-Q", "-O:" + hex(c.offset)});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains(run.err, "to file '" + *run.dir / kept[0] + "'\n"))
        << "the same name for the same chip and range";
    EXPECT_TRUE(run.out.ends_with("Programing Completed OK!\n\n")) << run.out;
    EXPECT_TRUE(merge_files(run).empty());
    EXPECT_TRUE(chip_after(run) == overlaid(before, c.offset, image));
}

INSTANTIATE_TEST_SUITE_P(
    Chips, MergeFile,
    ::testing::Values(
        // A bulk-erase chip's erase unit is the chip.
        RangeCase{"i28f020_in_128k_pages", kMorva, 0x1E800, 0x3000, 0, 0x3FFFF},
        RangeCase{"am28f020_first_page_only", kQuarl28F020, 0, 0x10000, 0, 0x3FFFF},
        RangeCase{"am28f010_in_32k_pages", kKvtr28F010, 0x9000, 0x100, 0, 0x1FFFF},
        // 64 KB sectors in 32 KB pages: the sectors touched, no more.
        RangeCase{"am29f040_one_sector", kKvtr29F040, 0x9000, 0x100, 0, 0xFFFF},
        RangeCase{"am29f040_two_sectors", kKvtr29F040, 0xFF80, 0x100, 0, 0x1FFFF},
        RangeCase{"am29f040_ending_on_a_sector", kKvtr29F040, 0x10000, 0x10000, 0x10000, 0x1FFFF}),
    [](const auto& info) { return info.param.name; });

struct NoticeCase {
    std::string verbose;
    bool must_erase;  // "Must erase more than ..."
    bool creating;    // "Creating temporary file ..."
};

void PrintTo(const NoticeCase& c, std::ostream* out) {
    *out << c.verbose;
}

class MergeNotice : public ::testing::TestWithParam<NoticeCase> {};

// File handling or flash handling announce the merge; only file handling
// its creation.
TEST_P(MergeNotice, IsPrintedForFileOrFlashHandling) {
    const NoticeCase& c = GetParam();
    const SimRun run = run_image(kMorva, changed(factory(kMorva), 0, 0x100), {"-Q", c.verbose});
    EXPECT_EQ(run.exit_code, 0);
    const size_t at = run.err.find("with file 'image.bin' to file '");
    ASSERT_NE(at, std::string::npos);
    const size_t start = at + std::string("with file 'image.bin' to file '").size();
    const std::string path = run.err.substr(start, run.err.find('\'', start) - start);
    EXPECT_EQ(
        contains(run.err, "Must erase more than 128k bytes, saving to disk file '" + path + "'\n"),
        c.must_erase);
    EXPECT_EQ(contains(run.err, "Creating temporary file " + path + "\n"), c.creating);
}

INSTANTIATE_TEST_SUITE_P(Verbose, MergeNotice,
                         ::testing::Values(NoticeCase{"-V:0", false, false},
                                           NoticeCase{"-V:1", true, true},
                                           NoticeCase{"-V:2", true, false},
                                           NoticeCase{"-V:4", false, false}));

// The merge comes before the question, which names it; a declined run has
// not touched the flash and leaves no file.
TEST(MergeOrder, TheFileIsMadeBeforeTheConfirmation) {
    const SimRun run = run_image(kMorva, changed(factory(kMorva), 0x100, 0x100), {"-O:100"}, "n");
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_TRUE(contains(run.err, "Programming flash at offset 0 - 3ffff with file '" +
                                      run.dir->path().string() + "/ZEL"));
    EXPECT_TRUE(merge_files(run).empty());
    EXPECT_TRUE(chip_after(run) == factory(kMorva));
}

// DOS names hold 80 characters: on DOS a temporary directory that leaves no
// room for the merge file's name is refused, never cut short.  The hosted
// build's names have no such limit.
TEST(MergeDirectory, TooLongForADosNameIsRefusedOnDos) {
    TempDir base;
    for (const size_t length : {71u, 72u}) {
        // The run's directory is deep/zelkov-test-XXXXXX; DOS's TEMP is that and a '/'.
        const std::string deep = base / std::string(length - 21 - base.path().string().size(), 'e');
        std::filesystem::create_directory(deep);
        const char* before = std::getenv("TMPDIR");
        const std::string saved = before != nullptr ? before : "";
        setenv("TMPDIR", deep.c_str(), 1);
        auto dir = std::make_shared<TempDir>();
        before != nullptr ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
        ASSERT_EQ(dir->path().string().size() + 1, length);
        dir->write_file("image.bin", changed(factory(kMorva), 0, 0x100));
        const SimRun run = run_sim(with(kMorva.args, {"-F:image.bin", "-Q"}), "", dir);
        if (length == 71 || !testing_dos_build()) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            // Made, then removed when the run ended well.
            EXPECT_TRUE(contains(run.err, "Merging flash 0 - 3ffff")) << run.err;
            EXPECT_TRUE(merge_files(run).empty());
        } else {
            EXPECT_EQ(run.exit_code, 5);
            EXPECT_TRUE(contains(run.err, "Temporary file: File name too long\n")) << run.err;
            EXPECT_TRUE(chip_after(run) == factory(kMorva));
            EXPECT_TRUE(merge_files(run).empty());
        }
    }
}

}  // namespace
