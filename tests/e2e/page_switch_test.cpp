// A page switch that does not reach the chip (the other Quarl's page ports,
// or the KVTR card's on the PROM card): the window shows one page whatever
// is selected.  A program run writes every page over that one and reads each
// back as it wrote it, so only a comparison with the image shows it; a read
// gives copies of that page, and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

struct MissedCase {
    std::string name;
    Target target;
    uint32_t shown;  // the chip offset of the page the window keeps showing
    uint32_t page;
};

void PrintTo(const MissedCase& c, std::ostream* out) {
    *out << c.name;
}

const MissedCase kMissed[] = {
    {"quarl_old_without_a", {"quarl_old", {"--board", "quarl-old"}, 0x80000}, 0x60000, 0x20000},
    {"quarl_with_a", {"quarl", {"-A"}, 0x80000}, 0x60000, 0x20000},
    {"prom_as_kvtr", {"prom", {"--board", "prom", "-KVTR"}, 0x20000}, 0, 0x8000},
};

const std::string kReadOk = "Read Completed OK!\n\n";

class MissedPageSwitch : public ::testing::TestWithParam<MissedCase> {};

// The last page programmed is all the shown page holds; the others keep
// the old firmware.  The first byte read back for page 0 is the first that
// is not the image's.
TEST_P(MissedPageSwitch, AProgramRunFailsAtTheFirstByteNotInTheFlash) {
    const MissedCase& c = GetParam();
    const std::vector<uint8_t> before = factory(c.target);
    const std::vector<uint8_t> image = changed(before, 0, c.target.chip_size);
    const uint32_t last = c.target.chip_size - c.page;
    ASSERT_NE(image[0], image[last]);
    const SimRun run = run_image(c.target, image, {"-Q"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.ends_with("00000: Verify Byte " + hex_byte(image[0]) + " Failed, Read " +
                                  hex_byte(image[last]) + "\nPrograming Failed!\n\n"))
        << run.out;
    std::vector<uint8_t> expected = before;
    std::copy(image.begin() + last, image.end(), expected.begin() + c.shown);
    EXPECT_TRUE(chip_after(run) == expected);
}

// The file is what was read, copies and all, and the warning comes before
// the result.
TEST_P(MissedPageSwitch, AReadWarnsThatEveryPageReadsTheSame) {
    const MissedCase& c = GetParam();
    const SimRun run = run_sim(with(c.target.args, {"-R:out.bin", "-Q"}));
    EXPECT_EQ(run.exit_code, 0);
    const uint32_t pages = c.target.chip_size / c.page;
    EXPECT_EQ(run.out, "Warning! All " + std::to_string(pages) +
                           " pages read the same: the page switch may not reach the chip (-A: "
                           "old Quarl page ports)\n" +
                           kReadOk);
    const std::vector<uint8_t> chip = chip_after(run);
    std::vector<uint8_t> copies;
    for (uint32_t p = 0; p < pages; ++p) {
        copies.insert(copies.end(), chip.begin() + c.shown, chip.begin() + c.shown + c.page);
    }
    EXPECT_TRUE(run.dir->read_file("out.bin") == copies);
}

INSTANTIATE_TEST_SUITE_P(Boards, MissedPageSwitch, ::testing::ValuesIn(kMissed),
                         [](const auto& info) { return info.param.name; });

// Erased pages all read alike wherever the switch stands: no warning.
TEST(MissedPageSwitch, AnErasedChipReadsWithoutAWarning) {
    auto dir = std::make_shared<TempDir>();
    dir->write_file("zelkov-sim.rom", std::vector<uint8_t>(0x80000, 0xFF));
    const SimRun run = run_sim({"--board", "quarl-old", "-R:out.bin", "-Q"}, "", dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kReadOk);
}

}  // namespace
