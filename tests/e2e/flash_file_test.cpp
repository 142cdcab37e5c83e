// The file behind the emulated flash is the chip itself: zelkov may not open
// it as its image or its output, under any name, so the run fails as for a
// file it may not read or write and the chip is left as it was.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

struct FlashFileCase {
    std::string name;
    std::vector<std::string> args;  // the emulator's, then zelkov's
    uint32_t chip_size;
    int exit_code;
    std::string out;
    std::string err;  // the part that names the file
};

void PrintTo(const FlashFileCase& c, std::ostream* out) {
    *out << c.name;
}

class FlashFileAsZelkovsFile : public ::testing::TestWithParam<FlashFileCase> {};

// f.rom is the flash; soft.rom and ZELKOV.BIN are symbolic links to it,
// hard.rom another name of it.
TEST_P(FlashFileAsZelkovsFile, IsRefusedAndTheChipIsUntouched) {
    const FlashFileCase& c = GetParam();
    const std::vector<uint8_t> before = sim::factory_image(c.chip_size);
    auto dir = std::make_shared<TempDir>();
    dir->write_file("f.rom", before);
    ASSERT_EQ(symlink("f.rom", (*dir / "soft.rom").c_str()), 0);
    ASSERT_EQ(symlink("f.rom", (*dir / "ZELKOV.BIN").c_str()), 0);
    ASSERT_EQ(link((*dir / "f.rom").c_str(), (*dir / "hard.rom").c_str()), 0);

    const SimRun run = run_sim(c.args, "", dir);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
    EXPECT_TRUE(run.dir->read_file("f.rom") == before);
}

const std::string kReadFailed = "Read Failed!\n\n";

INSTANTIATE_TEST_SUITE_P(
    Names, FlashFileAsZelkovsFile,
    ::testing::Values(FlashFileCase{"read_into_it",
                                    {"--flash", "f.rom", "-Q", "-R:f.rom"},
                                    0x80000,
                                    0,
                                    kReadFailed,
                                    "\nf.rom: Permission denied\n"},
                      FlashFileCase{"read_into_another_path",
                                    {"--flash", "f.rom", "-Q", "-R:./f.rom"},
                                    0x80000,
                                    0,
                                    kReadFailed,
                                    "\n./f.rom: Permission denied\n"},
                      FlashFileCase{"read_into_a_hard_link",
                                    {"--flash", "f.rom", "-Q", "-R:hard.rom"},
                                    0x80000,
                                    0,
                                    kReadFailed,
                                    "\nhard.rom: Permission denied\n"},
                      FlashFileCase{"read_into_the_file_behind_a_link",
                                    {"--flash", "soft.rom", "-Q", "-R:f.rom"},
                                    0x80000,
                                    0,
                                    kReadFailed,
                                    "\nf.rom: Permission denied\n"},
                      // On a bulk-erase chip the run would zero-fill and erase its own image.
                      FlashFileCase{"program_from_it_bulk_erase",
                                    {"--board", "morva", "--flash", "f.rom", "-Q", "-F:f.rom"},
                                    0x40000,
                                    3,
                                    "",
                                    "f.rom: Permission denied\nCan't access file 'f.rom'\n"},
                      FlashFileCase{"program_and_verify_from_a_link",
                                    {"--flash", "f.rom", "-Q", "-B", "-F:soft.rom"},
                                    0x80000,
                                    3,
                                    "",
                                    "soft.rom: Permission denied\nCan't access file 'soft.rom'\n"},
                      FlashFileCase{
                          "compare_with_a_hard_link",
                          {"--board", "morva", "--flash", "f.rom", "-Q", "-C", "-F:hard.rom"},
                          0x40000,
                          3,
                          "",
                          "hard.rom: Permission denied\nCan't access file 'hard.rom'\n"},
                      FlashFileCase{"default_image",
                                    {"--flash", "f.rom", "-Q"},
                                    0x80000,
                                    3,
                                    "Can't access file 'ZELKOV.BIN': ",
                                    "Permission denied\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
