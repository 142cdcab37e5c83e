// The image runs in-process, where what a user cannot see from outside shows:
// the sign on the screen before the driver's last clear, an image file that
// goes away after the command line was read, and a temporary directory that
// is not there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "hosted/hosted.h"
#include "sim/flash_image.h"
#include "src/driver/driver_internal.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"
#include "zelkov/driver.h"
#include "zelkov/machine.h"
#include "zelkov/settings.h"

int zelkov_main(int argc, char** argv);

namespace {

const std::string kPassSign = "PPPP    AAA    SSSS   SSSS    !! ";
const std::string kFailSign = "FFFFF   AAA   IIIII  L        !! ";
const std::string kNotice =
    "NB! The changes will not take effect until you next power the machine on!";

// The factory bytes of the Quarl's chip at 0x21000: programming them
// succeeds, unless their sector is protected, and comparing them matches.
std::vector<uint8_t> factory_slice() {
    const std::vector<uint8_t> chip = sim::factory_image(0x80000);
    return {chip.begin() + 0x21000, chip.begin() + 0x22000};
}

// The run proper as main runs it, with main's start values for what it
// needs, and without main's final clearing of the screen.
std::optional<int> run_proper(SimPC& pc, OPCODE operation, const std::string& file,
                              DWORD image_offset = 0x21000, BOOL die_for_fatal = 1) {
    eOperation = operation;
    pszFileName = file.c_str();
    offset = image_offset;
    oSectorProtect = NO_SECTOR;
    bDieForFatal = die_for_fatal;
    bConfirm = 0;
    bBanner = 1;
    return pc.run([] {
        CheckMCType(FALSE);
        FlashWriteEnable(1);
        RunProper();
        FlashWriteEnable(0);
    });
}

struct SignCase {
    const char* name;
    OPCODE operation;
    // The image's sector is protected and its first byte differs from the
    // chip's: programming and comparing both fail.
    bool fails;
    std::string sign;  // row 8 from column 22; empty: no sign
};

void PrintTo(const SignCase& c, std::ostream* out) {
    *out << c.name;
}

class Sign : public ::testing::TestWithParam<SignCase> {};

TEST_P(Sign, FollowsProgrammingOnlyAndShowsItsResult) {
    const SignCase& c = GetParam();
    SimSetup setup;
    std::vector<uint8_t> image = factory_slice();
    if (c.fails) {
        setup.faults = {"protect=21000"};
        image[0] ^= 0x5A;
    }
    SimPC pc(setup);
    TempDir dir;
    dir.write_file("image.bin", image);
    EXPECT_EQ(run_proper(pc, c.operation, dir / "image.bin"), std::nullopt) << pc.out();
    EXPECT_EQ(pc.out().ends_with("Completed OK!\n\n"), !c.fails) << pc.out();
    EXPECT_EQ(hosted::screen_row(8).substr(21, 33), c.sign.empty() ? std::string(33, ' ') : c.sign);
    EXPECT_EQ(hosted::screen_row(20).starts_with(kNotice), c.sign == kPassSign);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, Sign,
    ::testing::Values(SignCase{"program_passed", OP_PROGRAM, false, kPassSign},
                      SignCase{"program_failed", OP_PROGRAM, true, kFailSign},
                      SignCase{"program_and_verify_passed", OP_PROGRAM_VERIFY, false, kPassSign},
                      SignCase{"program_and_verify_failed", OP_PROGRAM_VERIFY, true, kFailSign},
                      SignCase{"compare_passed", OP_COMPARE, false, ""},
                      SignCase{"compare_failed", OP_COMPARE, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Going on past an unidentified chip writes nothing, so the program run fails.
TEST(UnidentifiedFlash, GoingOnToProgramShowsTheFailSign) {
    SimSetup setup;
    setup.faults = {"absent"};
    SimPC pc(setup);
    pc.keys("x");
    TempDir dir;
    dir.write_file("image.bin", factory_slice());
    EXPECT_EQ(run_proper(pc, OP_PROGRAM, dir / "image.bin", 0, 0), std::nullopt) << pc.out();
    EXPECT_TRUE(pc.out().ends_with("Programing Failed!\n\n")) << pc.out();
    EXPECT_EQ(hosted::screen_row(8).substr(21, 33), kFailSign);
}

TEST(ImageFile, GoneAfterTheCommandLineIsReportedAndEndsWithCode5) {
    SimPC pc;
    TempDir dir;
    const std::string name = dir / "gone.bin";
    EXPECT_EQ(run_proper(pc, OP_PROGRAM, name), 5);
    EXPECT_EQ(pc.out(), "");
    EXPECT_EQ(pc.err(), name + ": No such file or directory\nProgram Ended");
}

// The merge needs a temporary name, in a directory that is not there.
class NoTemporaryDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tmpdir = std::getenv("TMPDIR")) {
            saved_ = tmpdir;
        }
        setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
        dir_.write_file("image.bin", std::vector<uint8_t>(0x100, 0x00));
    }
    void TearDown() override {
        if (saved_) {
            setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    std::optional<int> run(std::vector<std::string> words) {
        words.insert(words.begin(), "zelkov");
        words.push_back("-F:" + dir_ / "image.bin");
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        return pc_.run([&] { zelkov_main(static_cast<int>(argv.size()), argv.data()); });
    }

    static SimSetup morva() {
        SimSetup setup;
        setup.board = "morva";
        return setup;
    }

    TempDir dir_;
    std::optional<std::string> saved_;
    SimPC pc_{morva()};
};

TEST_F(NoTemporaryDirectory, EndsWithCode5) {
    EXPECT_EQ(run({"-Q"}), 5);
    EXPECT_EQ(pc_.out(), "");
    EXPECT_EQ(pc_.err(), "Temporary file: No such file or directory\nProgram Ended");
}

TEST_F(NoTemporaryDirectory, GoingOnProgramsNothing) {
    const std::vector<uint8_t> before(pc_.chip_bytes().begin(), pc_.chip_bytes().end());
    pc_.keys("x");
    EXPECT_EQ(run({"-Q", "-D"}), 0);
    EXPECT_EQ(pc_.out(), "Programing Failed!\n\n");
    EXPECT_TRUE(std::vector<uint8_t>(pc_.chip_bytes().begin(), pc_.chip_bytes().end()) == before);
}

}  // namespace
