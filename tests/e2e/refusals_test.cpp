// Runs that could not do what was asked are refused before they touch the
// flash or the file: sector options on a chip that erases only as a whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

const Target kMorvaAm28F010{"morva_am28f010", {"--board", "morva", "--chip", "am28f010"}, 0x20000};
const Target kPellionAm28F010{
    "pellion_am28f010", {"--board", "pellion", "--chip", "am28f010"}, 0x20000};

struct BulkCase {
    std::string name;
    Target target;
    std::string option;
    std::string chip;  // as the device table names it
};

void PrintTo(const BulkCase& c, std::ostream* out) {
    *out << c.name;
}

class SectorOptionsOnABulkEraseChip : public ::testing::TestWithParam<BulkCase> {};

// Nothing is merged, filled, erased or written; a comparison may still
// name a sector.
TEST_P(SectorOptionsOnABulkEraseChip, AreRefusedWithCode5) {
    const BulkCase& c = GetParam();
    const std::vector<uint8_t> before = factory(c.target);
    const SimRun run = run_image(c.target, changed(before, 0, 0x100), {"-Q", c.option});
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.out, "Error: Sector options need a chip that erases by sectors: the " + c.chip +
                           " erases only the whole chip\n");
    EXPECT_EQ(run.err, "Program Ended");
    EXPECT_TRUE(merge_files(run).empty());
    EXPECT_TRUE(chip_after(run) == before);

    const SimRun compare = run_image(c.target, slice(before, 0, 0x100), {"-Q", c.option, "-C"});
    EXPECT_EQ(compare.exit_code, 0);
    EXPECT_TRUE(compare.out.ends_with("Verify Completed OK!\n\n")) << compare.out;
}

INSTANTIATE_TEST_SUITE_P(
    Chips, SectorOptionsOnABulkEraseChip,
    ::testing::Values(BulkCase{"morva_exclude", kMorva, "-X:0", "Intel 28F020"},
                      BulkCase{"morva_both_around", kMorva, "-B:1", "Intel 28F020"},
                      BulkCase{"morva_am28f010_mask", kMorvaAm28F010, "-M:0", "AMD 28F010"},
                      BulkCase{"quarl_am28f020_both_around", kQuarl28F020, "-B:0", "AMD 28F020"},
                      BulkCase{"quarl_am28f010_exclude", kQuarl28F010, "-X:0", "AMD 28F010"},
                      BulkCase{"pellion_am28f010_mask", kPellionAm28F010, "-M:0", "AMD 28F010"},
                      BulkCase{"kvtr_am28f010_exclude", kKvtr28F010, "-X:1", "AMD 28F010"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
