// Ctrl-Break pressed at any moment of a run: "^C" on the console, and the
// run goes on to the end it would have had, the questions still answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_support.h"

namespace {

Target pressed_at(const std::string& ms) {
    Target target = kQuarl;
    target.args.insert(target.args.begin(), {"--fault", "break=" + ms});
    return target;
}

std::string without_break(std::string out) {
    const size_t at = out.find("^C\n");
    return at == std::string::npos ? out : out.erase(at, 3);
}

struct BreakCase {
    std::string name;
    std::vector<std::string> switches;
    std::string result;
};

void PrintTo(const BreakCase& c, std::ostream* out) {
    *out << c.name;
}

class CtrlBreak : public ::testing::TestWithParam<BreakCase> {};

TEST_P(CtrlBreak, ChangesNothingButTheEcho) {
    const BreakCase& c = GetParam();
    const std::vector<uint8_t> image = changed(factory(kQuarl), 0x10000, 0x20000);
    const SimRun plain = run_image(kQuarl, image, c.switches);
    ASSERT_TRUE(plain.out.ends_with(c.result)) << plain.out;
    // At power-on, during the run, and after its end.
    for (const char* ms : {"0", "40", "400", "100000"}) {
        const SimRun broken = run_image(pressed_at(ms), image, c.switches);
        EXPECT_EQ(broken.exit_code, plain.exit_code) << ms;
        EXPECT_EQ(count(broken.out, "^C\n"), std::string(ms) == "100000" ? 0u : 1u) << ms;
        EXPECT_EQ(without_break(broken.out), plain.out) << ms;
        EXPECT_TRUE(chip_after(broken) == chip_after(plain)) << ms;
        if (c.switches[0] == "-R:out.bin") {
            EXPECT_TRUE(broken.dir->read_file("out.bin") == plain.dir->read_file("out.bin")) << ms;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CtrlBreak,
    ::testing::Values(BreakCase{"read", {"-R:out.bin", "-Q"}, "Read Completed OK!\n\n"},
                      BreakCase{"program_and_verify",
                                {"-B", "-Q", "-O:10000"},
                                "Programing and Verify Completed OK!\n\n"}),
    [](const auto& info) { return info.param.name; });

// The break comes before the question: N still declines, Q still quits.
TEST(CtrlBreak, TheQuestionsStillTakeNAndQ) {
    const std::vector<uint8_t> image = changed(factory(kQuarl), 0, 0x80000);
    for (const char* key : {"n", "q"}) {
        const SimRun run = run_image(pressed_at("0"), image, {}, key);
        EXPECT_EQ(run.exit_code, 255) << key;
        EXPECT_TRUE(contains(run.out, "^C\n")) << run.out;
        EXPECT_TRUE(contains(run.out, "Program Aborted!")) << run.out;
        EXPECT_TRUE(chip_after(run) == factory(kQuarl)) << key;
    }
}

}  // namespace
