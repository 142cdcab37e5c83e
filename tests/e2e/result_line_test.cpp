// The final line says what the run did: a comparison over a protected sector
// compares it (no command reaches the chip), and a program run that went on
// past an unidentified chip, and so wrote nothing, says so and ends with
// "Failed!".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

// As the device routines print a chip offset with %05lX.
std::string chip_offset(uint32_t offset) {
    char text[12];
    std::snprintf(text, sizeof text, "%05X", offset);
    return text;
}

struct ProtectedCase {
    std::string name;
    Target target;
    uint32_t sector;  // the protected sector's first byte
    uint32_t offset;  // the image, which covers the whole sector
    uint32_t size;
};

void PrintTo(const ProtectedCase& c, std::ostream* out) {
    *out << c.name;
}

class CompareOverAProtectedSector : public ::testing::TestWithParam<ProtectedCase> {};

TEST_P(CompareOverAProtectedSector, ComparesItLikeAnyOther) {
    const ProtectedCase& c = GetParam();
    Target faulty = c.target;
    faulty.args = with({"--fault", "protect=" + hex(c.sector)}, c.target.args);
    const std::vector<uint8_t> before = factory(c.target);
    std::vector<uint8_t> image = slice(before, c.offset, c.size);
    const std::vector<std::string> compare = {"-Q", "-C", "-O:" + hex(c.offset)};

    const SimRun match = run_image(faulty, image, compare);
    EXPECT_EQ(match.exit_code, 0);
    EXPECT_FALSE(contains(match.out, "Sector Protected!")) << match.out;
    EXPECT_TRUE(match.out.ends_with("Verify Completed OK!\n\n")) << match.out;
    EXPECT_TRUE(chip_after(match) == before);

    const uint32_t differs = c.sector + 0x10;
    image[differs - c.offset] ^= 0x5A;
    const SimRun mismatch = run_image(faulty, image, compare);
    EXPECT_EQ(mismatch.exit_code, 0);
    EXPECT_EQ(mismatch.out, chip_offset(differs) + ": Verify Byte " +
                                hex_byte(image[differs - c.offset]) + " Failed, Read " +
                                hex_byte(before[differs]) + "\nVerify Failed!\n\n");
    EXPECT_TRUE(chip_after(mismatch) == before);
}

INSTANTIATE_TEST_SUITE_P(
    SectorEraseChips, CompareOverAProtectedSector,
    ::testing::Values(ProtectedCase{"quarl", kQuarl, 0x20000, 0x1E800, 0x13000},
                      ProtectedCase{"tavrek", kTavrek, 0x70000, 0x60000, 0x20000},
                      ProtectedCase{"pellion", kPellion, 0x1C000, 0, 0x20000},
                      ProtectedCase{"kvtr", kKvtr, 0x8000, 0x7F80, 0x4100}),
    [](const auto& info) { return info.param.name; });

const std::string kProgramFailed = "Programing Failed!\n\n";
const std::string kUnknown = "Unknown flash type or no flash detected\n";
const std::string kGoingOn =
    "Going on with flash writes disabled, taking the chip for the AMD Am29F010\n";

struct UnknownCase {
    std::string name;
    Target target;
    std::string fault;
    std::vector<std::string> switches;
    std::string first_lines;
    std::string last_line;
};

void PrintTo(const UnknownCase& c, std::ostream* out) {
    *out << c.name;
}

class GoingOnPastAnUnidentifiedChip : public ::testing::TestWithParam<UnknownCase> {};

// The image is the chip's own first bytes, so every pass of the dry run
// finds what it expects.
TEST_P(GoingOnPastAnUnidentifiedChip, WritesNothingAndSaysSo) {
    const UnknownCase& c = GetParam();
    Target faulty = c.target;
    faulty.args = with({"--fault", c.fault}, c.target.args);
    const std::vector<uint8_t> before = factory(c.target);
    const SimRun run =
        run_image(faulty, slice(before, 0, 0x100), with({"-D", "-Q"}, c.switches), "x");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.starts_with(c.first_lines)) << run.out;
    EXPECT_FALSE(contains(run.out.substr(c.first_lines.size()), "Going on")) << run.out;
    EXPECT_TRUE(run.out.ends_with(c.last_line)) << run.out;
    EXPECT_TRUE(chip_after(run) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, GoingOnPastAnUnidentifiedChip,
    ::testing::Values(
        UnknownCase{"program", kQuarl, "id=01BD", {}, kUnknown + kGoingOn, kProgramFailed},
        UnknownCase{"program_and_verify",
                    kQuarl,
                    "id=01BD",
                    {"-B"},
                    kUnknown + kGoingOn,
                    "Programing and Verify Failed!\n\n"},
        UnknownCase{"program_on_a_card", kKvtr, "id=1234", {}, kUnknown + kGoingOn, kProgramFailed},
        UnknownCase{"program_no_chip", kPellion, "absent", {}, kUnknown + kGoingOn, kProgramFailed},
        // Comparing writes nothing anyway: its result stands.
        UnknownCase{
            "compare", kQuarl, "id=01BD", {"-C"}, kUnknown + kGoingOn, "Verify Completed OK!\n\n"},
        // A dry run the user asked for is one already.
        UnknownCase{"asked_for_dry_run",
                    kQuarl,
                    "id=01BD",
                    {"-N"},
                    kUnknown,
                    "Programing Completed OK!\n\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
