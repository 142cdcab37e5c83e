// ZELKOV.COM's stack in its deepest runs, as zelkov-sim --stats measures it,
// against the stack the linker script keeps for it: a change that makes the
// stack grow fails here long before it could overrun .bss on a real PC,
// where interrupt handlers take their share of the same stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "program_support.h"

namespace {

// MIN_STACK as cmake/dos.ld sets it.
uint32_t linker_min_stack() {
    std::ifstream file(std::string(ZELKOV_SOURCE_DIR) + "/cmake/dos.ld");
    const std::string script(std::istreambuf_iterator<char>(file), {});
    std::smatch match;
    if (!std::regex_search(script, match, std::regex(R"(MIN_STACK = (0x[0-9A-Fa-f]+);)"))) {
        ADD_FAILURE() << "cmake/dos.ld sets no MIN_STACK";
        return 0;
    }
    return static_cast<uint32_t>(std::stoul(match[1], nullptr, 16));
}

// The depth --stats reports, or -1 when it reports none.
long stack_depth(const std::string& err) {
    std::smatch match;
    if (!std::regex_search(err, match, std::regex(R"(the program's stack: (\d+) bytes deep)"))) {
        return -1;
    }
    return std::stol(match[1]);
}

TEST(DosStack, TheDeepestRunsUseLessThanHalfTheStackTheLinkerKeeps) {
    if (!testing_dos_build()) {
        GTEST_SKIP() << "ZELKOV.COM's own stack; the dos.* run measures it";
    }
    struct Case {
        const Target& target;
        uint32_t offset;  // of the image, which is size bytes
        uint32_t size;
        std::vector<std::string> switches;
    };
    const Case cases[] = {
        {kQuarl, 0, 0x80000, {"-Q", "-V:1"}},
        {kQuarl, 0, 0x80000, {"-Q", "-B", "-V"}},
        {kQuarl, 0x1E800, 0x800, {"-Q", "-O:1E800", "-V"}},
        {kQuarl, 0, 0x80000, {"-Q", "-C", "-V"}},
        {kQuarl, 0, 0x80000, {"-R:out.bin", "-Q", "-V:2"}},
        {kMorva, 0, 0x40000, {"-Q", "-B"}},
        {kKvtr, 0, 0x20000, {"-Q", "-B"}},
        {kProm, 0, 0x20000, {"-Q"}},
        {kQuarl, 0, 0x80000, {"-H2"}},
        {kQuarl, 0, 0x80000, {}},
        {kQuarl, 0, 0x80000, {"-Q", "-F:missing.bin"}},
        {kQuarl, 0, 0x80000, {"-Vx"}},
    };
    const uint32_t limit = linker_min_stack() / 2;
    for (const Case& c : cases) {
        Target target = c.target;
        target.args = with({"--stats"}, target.args);
        const SimRun run =
            run_image(target, changed(factory(c.target), c.offset, c.size), c.switches);
        const long depth = stack_depth(run.err);
        EXPECT_GT(depth, 0) << run.err;
        EXPECT_LT(depth, limit) << c.target.name << " " << testing::PrintToString(c.switches);
    }
}

}  // namespace
