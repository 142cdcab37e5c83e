// The power failing during a run: the emulated PC stops at once with code
// 75, says when and what the chip was doing, what the flash holds by erase
// unit and whether the board would still start; files are left as DOS
// leaves them, and the same command run again recovers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

constexpr int kPowerCut = 75;

std::vector<std::string> lines_of(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.starts_with(prefix)) {
            lines.push_back(line.substr(prefix.size()));
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// What the emulator said after the cut, less its first line (the time,
// which differs a little between the builds).
std::vector<std::string> verdict(const SimRun& run) {
    std::vector<std::string> lines = lines_of(run.err, "zelkov-sim: ");
    EXPECT_FALSE(lines.empty()) << run.err.substr(run.err.size() > 600 ? run.err.size() - 600 : 0);
    if (!lines.empty()) {
        lines.erase(lines.begin());
    }
    return lines;
}

const std::string kUnits = "the flash now holds, by erase unit of 64k:";
const std::string kStarts =
    "the reset vector (the chip's last 16 bytes) and the top erase unit are as before the run, "
    "so the board would still start: switch on, boot the floppy and run zelkov again";
const std::string kDead =
    "the reset vector (the chip's last 16 bytes) or the top erase unit is not as before the run, "
    "so the board would not start: the chip must be programmed in another machine";

struct WholeImage : ::testing::Test {
    const std::vector<uint8_t> before = factory(kQuarl);
    const std::vector<uint8_t> image = changed(before, 0, 0x80000);

    SimRun cut(const std::string& fault, const std::vector<std::string>& switches) {
        Target target = kQuarl;
        target.args = {"--fault", fault};
        return run_image(target, image, with({"-Q"}, switches));
    }
};

TEST_F(WholeImage, StopsAtOnceAndSaysWhatTheChipWasDoingAndWhatTheFlashHolds) {
    const SimRun run = cut("power-off=300000", {});
    EXPECT_EQ(run.exit_code, kPowerCut);
    EXPECT_FALSE(contains(run.out, "Programing")) << "no exit path: no result line";
    const std::vector<std::string> all = lines_of(run.err, "zelkov-sim: ");
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all[0].starts_with("the power failed at emulated time 4.")) << all[0];
    EXPECT_TRUE(
        all[0].ends_with(" s, after 300000 write accesses to the flash chip; the chip "
                         "was in the middle of a command sequence, at flash offset 124EF"))
        << all[0];
    EXPECT_EQ(verdict(run),
              (std::vector<std::string>{
                  kUnits, "  0 - FFFF: new (written by this run)",
                  "  10000 - 1FFFF: damaged (neither as before the run nor written whole: the "
                  "power failed in it)",
                  "  20000 - 7FFFF: old (as before the run)", kStarts}));
    const std::vector<uint8_t> after = chip_after(run);
    EXPECT_TRUE(slice(after, 0, 0x10000) == slice(image, 0, 0x10000));
    EXPECT_TRUE(slice(after, 0x20000, 0x60000) == slice(before, 0x20000, 0x60000));
}

// -B:n programs sector n last: with the top sector last a cut before its
// turn leaves the board able to start; with another one, the top sector
// is programmed earlier and the same cut falls in it.
TEST_F(WholeImage, TheTopSectorWrittenLastKeepsTheBoardStarting) {
    const SimRun top_last = cut("power-off=1700000", {"-B:7"});
    EXPECT_EQ(top_last.exit_code, kPowerCut);
    EXPECT_EQ(verdict(top_last),
              (std::vector<std::string>{
                  kUnits, "  0 - 5FFFF: new (written by this run)",
                  "  60000 - 6FFFF: damaged (neither as before the run nor written whole: the "
                  "power failed in it)",
                  "  70000 - 7FFFF: old (as before the run)", kStarts}));

    const SimRun third_last = cut("power-off=1700000", {"-B:3"});
    EXPECT_EQ(third_last.exit_code, kPowerCut);
    const std::vector<std::string> lines = verdict(third_last);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kDead);

    // Switched on again, the same command finishes the job.
    const SimRun again =
        run_sim(with(kQuarl.args, {"-F:image.bin", "-Q", "-B:7"}), "", top_last.dir);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_TRUE(chip_after(again) == image);
}

TEST_F(WholeImage, TheSameCutLeavesTheSameBytes) {
    const SimRun first = cut("power-off-at=5500000", {});
    const SimRun second = cut("power-off-at=5500000", {});
    EXPECT_EQ(first.exit_code, kPowerCut);
    EXPECT_EQ(second.exit_code, kPowerCut);
    EXPECT_TRUE(chip_after(first) == chip_after(second));
    EXPECT_TRUE(chip_after(first) != before);
}

// The file being written has the length DOS recorded for it: none, for a
// file this run made; no file is left that looks whole.
TEST(PowerCut, AFileOpenForWritingKeepsNoBytes) {
    const SimRun run = run_sim({"--fault", "power-off-at=200000", "--", "-Q", "-R:out.bin"});
    EXPECT_EQ(run.exit_code, kPowerCut);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(run.dir->path())) {
        if (entry.path().filename() != "zelkov-sim.rom") {
            ++files;
            EXPECT_EQ(entry.file_size(), 0u) << entry.path();
        }
    }
    EXPECT_EQ(files, 1) << "the file being written, under its name or a temporary one";
    EXPECT_TRUE(chip_after(run) == factory(kQuarl));
    EXPECT_EQ(verdict(run),
              (std::vector<std::string>{kUnits, "  0 - 7FFFF: old (as before the run)", kStarts}));
}

// A 64 KB image on the Morva's 28F020: the merge holds the whole chip,
// which the cut leaves zero-filled in part; the journal the run left puts
// back every byte outside the image too.
TEST(PowerCut, APartialImageThatNeededAMergeIsRestoredByTheSameCommand) {
    const std::vector<uint8_t> before = factory(kMorva);
    const std::vector<uint8_t> image = changed(before, 0, 0x10000);
    Target cut = kMorva;
    cut.args.insert(cut.args.begin(), {"--fault", "power-off=300000"});
    const SimRun first = run_image(cut, image, {"-Q", "-B"});
    EXPECT_EQ(first.exit_code, kPowerCut);
    EXPECT_EQ(verdict(first).back(), kDead);
    const std::vector<std::string> kept = merge_files(first);
    ASSERT_EQ(kept.size(), 1u);

    const SimRun again = run_sim(with(kMorva.args, {"-F:image.bin", "-Q", "-B"}), "", first.dir);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_TRUE(contains(again.err, "Programming from merge file '" + *first.dir / kept[0] +
                                        "', left by a run that did not end well\n"));
    EXPECT_TRUE(again.out.ends_with("Programing and Verify Completed OK!\n\n"));
    EXPECT_TRUE(chip_after(again) == overlaid(before, 0, image));
    EXPECT_TRUE(merge_files(again).empty());
}

}  // namespace
