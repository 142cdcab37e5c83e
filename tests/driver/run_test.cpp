// The whole run in-process, where the emulated PC can be made to lack what
// a user cannot take away from outside: the memory for the transfer buffer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/sim_pc.h"
#include "support/temp_dir.h"
#include "zelkov/platform.h"

int zelkov_main(int argc, char** argv);

namespace {

class NoMemory : public ::testing::Test {
protected:
    // All of conventional memory above the program, taken before the run.
    void SetUp() override { ASSERT_FALSE(LhpIsNull(plat_halloc(16, 32768))); }

    std::optional<int> run(std::vector<std::string> words) {
        words.insert(words.begin(), "zelkov");
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        return pc_.run([&] { zelkov_main(static_cast<int>(argv.size()), argv.data()); });
    }

    SimPC pc_;
    TempDir dir_;
};

TEST_F(NoMemory, EndsWithCode4) {
    EXPECT_EQ(run({"-V:8", "-R:" + dir_ / "out.bin", "-Q"}), 4);
    EXPECT_EQ(pc_.out(), "Error: unable to allocate 128k bytes for buffer.\n");
    EXPECT_EQ(pc_.err(), "Allocate 128k buffer...\nProgram Ended");
    EXPECT_FALSE(dir_.exists("out.bin"));
}

// Going on without a buffer reads nothing and asks nothing more.
TEST_F(NoMemory, GoingOnFailsTheReadWithoutTouchingTheFile) {
    pc_.keys("x");
    EXPECT_EQ(run({"-D", "-R:" + dir_ / "out.bin"}), 0);
    EXPECT_EQ(pc_.out(), "Error: unable to allocate 128k bytes for buffer.\nRead Failed!\n\n");
    EXPECT_EQ(pc_.err(), "Q for Quit, any other to continue\n\n\n\n");
    EXPECT_FALSE(dir_.exists("out.bin"));
}

}  // namespace
