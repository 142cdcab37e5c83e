// The merge file as the run's journal: a partial image run that did not end
// well leaves it, and the same command run again programs from it instead
// of merging the image with what the first run left; one that does not hold
// the image is refused with how to use it, and one cut short before it was
// whole is removed and made again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

// A 64 KB image on the Morva's 28F020: the merge holds the whole chip.
struct Journal : ::testing::Test {
    const std::vector<uint8_t> before = factory(kMorva);
    const std::vector<uint8_t> image = changed(before, 0, 0x10000);
    const std::vector<uint8_t> intended = overlaid(before, 0, image);

    // A run whose programming fails half way, with the chip erased and
    // partly programmed: it keeps the journal.
    SimRun failed_run() {
        Target failing = kMorva;
        failing.args.insert(failing.args.begin(), {"--fault", "program-fail=20000"});
        SimRun run = run_image(failing, image, {"-Q", "-B"});
        EXPECT_TRUE(run.out.find("Programing and Verify Failed!") != std::string::npos);
        EXPECT_FALSE(chip_after(run) == intended);
        EXPECT_FALSE(chip_after(run) == before);
        return run;
    }
};

TEST_F(Journal, TheSameCommandAgainProgramsFromIt) {
    const SimRun first = failed_run();
    const std::vector<std::string> kept = merge_files(first);
    ASSERT_EQ(kept.size(), 1u);
    const std::string path = *first.dir / kept[0];

    const SimRun again = run_sim(with(kMorva.args, {"-F:image.bin", "-Q", "-B"}), "", first.dir);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_TRUE(contains(again.err, "Programming from merge file '" + path +
                                        "', left by a run that did not end well\n"))
        << again.err.substr(0, 600);
    EXPECT_FALSE(contains(again.err, "Merging flash"));
    EXPECT_TRUE(again.out.ends_with("Programing and Verify Completed OK!\n\n")) << again.out;
    EXPECT_TRUE(chip_after(again) == intended);
    EXPECT_TRUE(merge_files(again).empty());
}

TEST_F(Journal, OneThatDoesNotHoldTheImageIsRefusedAndSaysHowToUseIt) {
    const SimRun first = failed_run();
    const std::vector<uint8_t> left = chip_after(first);
    const std::vector<std::string> kept = merge_files(first);
    ASSERT_EQ(kept.size(), 1u);
    const std::string path = *first.dir / kept[0];

    first.dir->write_file("other.bin", changed(image, 0, 0x10000));
    const SimRun other = run_sim(with(kMorva.args, {"-F:other.bin", "-Q", "-B"}), "", first.dir);
    EXPECT_EQ(other.exit_code, 5);
    EXPECT_TRUE(contains(other.out, "Error: Merge file '" + path +
                                        "' does not hold this image; to finish the run that "
                                        "left it: -F:" +
                                        path + " -O:0, else delete it\n"))
        << other.out;
    EXPECT_TRUE(chip_after(other) == left);
    ASSERT_EQ(merge_files(other), kept);

    // As the refusal says: the journal is a whole-chip image here.
    const SimRun advised =
        run_sim(with(kMorva.args, {"-F:" + path, "-O:0", "-Q", "-B"}), "", first.dir);
    EXPECT_EQ(advised.exit_code, 0);
    EXPECT_TRUE(chip_after(advised) == intended);
}

TEST_F(Journal, OneCutShortBeforeItWasWholeIsMadeAgain) {
    const SimRun first = failed_run();
    const std::vector<std::string> kept = merge_files(first);
    ASSERT_EQ(kept.size(), 1u);

    // The flash as it was, and the journal as a run cut while writing it left it.
    auto dir = std::make_shared<TempDir>();
    dir->write_file("image.bin", image);
    dir->write_file(kept[0], slice(intended, 0, 0x8000));
    const SimRun run = run_sim(with(kMorva.args, {"-F:image.bin", "-Q", "-B"}), "", dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(
        contains(run.err, "Merge file '" + *dir / kept[0] + "' was left incomplete: made again\n"))
        << run.err.substr(0, 600);
    EXPECT_TRUE(contains(run.err, "Merging flash 0 - 3ffff"));
    EXPECT_TRUE(chip_after(run) == intended);
    EXPECT_TRUE(merge_files(run).empty());
}

}  // namespace
