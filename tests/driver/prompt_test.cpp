// Confirm and Die on a KVTR card, whose write switch shows whether a way out
// switched flash writes off, with a transfer buffer to release.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/sim_pc.h"
#include "zelkov/driver.h"
#include "zelkov/machine.h"
#include "zelkov/settings.h"

namespace {

// Runs Confirm and Die in-process on an emulated PC with scripted keys and compares how they end.
// The WayOut fixture selects the card, turns flash writes on and allocates the buffer. Its
// parameterised test then calls one routine and checks the exit code, both output streams, the
// write switch and, for Die, the buffer. Two plain tests cover Confirm with its question turned
// off and Die during an open flash access. The routines are steered by globals such as bConfirm
// and bDieForFatal, which must be set before the call.
constexpr WORD kKvtrWriteSwitch = 0x122;
constexpr BYTE kWritesOff = 0x13;  // as the card powers on
constexpr BYTE kWritesOn = 0x07;
constexpr LHP kBuffer = {0x0000, 0x2000};

SimSetup kvtr_card() {
    SimSetup setup;
    setup.board = "kvtr";
    return setup;
}

enum class Routine { kConfirm, kDie };

struct WayCase {
    const char* name;
    Routine routine;
    BOOL fatal;
    // Keys waiting when the routine asks; an empty string is the end of input, while a single NUL
    // is a key without a character.
    std::string keys;
    std::optional<int> exit_code;  // nullopt: the routine returned
    std::string err;
    std::string out;
};

void PrintTo(const WayCase& c, std::ostream* out) {
    *out << c.name;
}

class WayOut : public ::testing::TestWithParam<WayCase> {
protected:
    void SetUp() override {
        bVerbose = 0;
        pc_.run([] {
            ForceMCType(MC_KVTR);
            FlashWriteEnable(1);
        });
        // Off is also the power-on state, so writes must be seen on here, or a later kWritesOff
        // would prove nothing.
        ASSERT_EQ(plat_inp(kKvtrWriteSwitch), kWritesOn);
        lhpBufferBase = plat_halloc(1, 32768);
        ASSERT_EQ(LhpFlat(lhpBufferBase), LhpFlat(kBuffer));
        pc_.clear_console();
    }

    SimPC pc_{kvtr_card()};
};

// Leaving the process switches writes off and releases the buffer; going on
// keeps both.
TEST_P(WayOut, EndsOnlyWithoutAYesAndThenSwitchesWritesOff) {
    const WayCase& c = GetParam();
    bConfirm = 1;
    bDieForFatal = c.fatal;
    pc_.keys(c.keys);
    const std::optional<int> code =
        pc_.run([&] { c.routine == Routine::kConfirm ? Confirm() : Die(4); });
    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(pc_.err(), c.err);
    EXPECT_EQ(pc_.out(), c.out);
    // Tests whether there is a code, not its value: -1 and 4 both expect writes off.
    EXPECT_EQ(plat_inp(kKvtrWriteSwitch), c.exit_code ? kWritesOff : kWritesOn);
    if (c.routine == Routine::kDie) {
        EXPECT_EQ(LhpIsNull(lhpBufferBase), c.exit_code.has_value());
        // A null pointer alone does not show the block was freed; a second allocation of the same
        // size lands on kBuffer again only if it was.
        const bool released = LhpFlat(plat_halloc(1, 32768)) == LhpFlat(kBuffer);
        EXPECT_EQ(released, c.exit_code.has_value());
    }
}

const std::string kPress = "\nPress Y or y to continue..";
const std::string kQuitOrGoOn = "Q for Quit, any other to continue";

// The defaults differ: Confirm goes on only for y or Y, while a non-fatal Die stops only for q, Q
// or the end of input. A key without a character therefore aborts Confirm but lets Die go on.
INSTANTIATE_TEST_SUITE_P(
    Answers, WayOut,
    ::testing::Values(
        WayCase{"ConfirmYes", Routine::kConfirm, 1, "y", std::nullopt, kPress + "\nConfirmed\n",
                ""},
        WayCase{"ConfirmUpperYes", Routine::kConfirm, 1, "Y", std::nullopt,
                kPress + "\nConfirmed\n", ""},
        WayCase{"ConfirmNo", Routine::kConfirm, 1, "n", -1, kPress, "\nProgram Aborted!\n"},
        WayCase{"ConfirmEnter", Routine::kConfirm, 1, "\r", -1, kPress, "\nProgram Aborted!\n"},
        WayCase{"ConfirmKeyWithoutCharacter", Routine::kConfirm, 1, std::string(1, '\0'), -1,
                kPress, "\nProgram Aborted!\n"},
        WayCase{"ConfirmEndOfInput", Routine::kConfirm, 1, "", -1, kPress, "\nProgram Aborted!\n"},
        WayCase{"DieFatal", Routine::kDie, 1, "x", 4, "Program Ended", ""},
        WayCase{"DieQuit", Routine::kDie, 0, "q", 4, kQuitOrGoOn, ""},
        WayCase{"DieUpperQuit", Routine::kDie, 0, "Q", 4, kQuitOrGoOn, ""},
        WayCase{"DieEndOfInput", Routine::kDie, 0, "", 4, kQuitOrGoOn, ""},
        WayCase{"DieGoOn", Routine::kDie, 0, "x", std::nullopt, kQuitOrGoOn + "\n", ""},
        WayCase{"DieKeyWithoutCharacter", Routine::kDie, 0, std::string(1, '\0'), std::nullopt,
                kQuitOrGoOn + "\n", ""}));

TEST(Confirm, QuietEndsTheLineAndReadsNoKey) {
    SimPC pc;
    bConfirm = 0;
    pc.keys("n");
    EXPECT_EQ(pc.run([] { Confirm(); }), std::nullopt);
    EXPECT_EQ(pc.err(), "\n");
    // The n, which would have aborted, is still in the queue, so Confirm did not consume it.
    EXPECT_EQ(plat_getch(), 'n');
}

// A fatal error while a flash access is open must not end the process: the
// machine is left for the user to switch off.
TEST(Die, HaltsWhileAFlashAccessIsOpen) {
    SimPC pc;
    bDieForFatal = 1;
    pc.run([] {
        CheckMCType(0);
        disable_shadowing();
    });
    pc.clear_console();
    EXPECT_EQ(pc.run([] { Die(2); }), std::nullopt);
    EXPECT_TRUE(pc.halted());
    EXPECT_EQ(pc.err(), "Program EndedMachine in unstable condition, power off and then on again");
    // Closes the access that disable_shadowing opened and Die left open.
    pc.run([] { enable_shadowing(); });
}

}  // namespace
