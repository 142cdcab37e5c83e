#include "sim/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using sim::EventKind;

TEST(FormatEvent, OneStableLinePerKind) {
    struct Case {
        sim::Event event;
        const char* line;
    };
    const Case cases[] = {
        {{12345678000, EventKind::kPortWrite, 4, 0xCF8, 0x8000C85C},
         "12.345678 port-write 0x0CF8 w4 0x8000C85C"},
        {{1000, EventKind::kPortRead, 1, 0x61, 0x10}, "0.000001 port-read 0x0061 w1 0x10"},
        {{1999, EventKind::kPortRead, 2, 0xCFE, 0x84C4}, "0.000001 port-read 0x0CFE w2 0x84C4"},
        {{0, EventKind::kConfigRead, 1, 0xC85E, 0x33}, "0.000000 config-read 00C8:5E w1 0x33"},
        {{0, EventKind::kConfigWrite, 2, 0x3802, 0x122E},
         "0.000000 config-write 0038:02 w2 0x122E"},
        {{0, EventKind::kFlashWrite, 1, 0x5555, 0xAA}, "0.000000 flash-write 0x05555 0xAA"},
        {{0, EventKind::kFlashRead, 1, 0x7FFFF, 0x01}, "0.000000 flash-read 0x7FFFF 0x01"},
        {{0, EventKind::kWindowWrite, 1, 0xE5555, 0xAA}, "0.000000 window-write 0xE5555 w1 0xAA"},
        {{0, EventKind::kWindowWrite, 4, 0xE0000, 0xAA},
         "0.000000 window-write 0xE0000 w4 0x000000AA"},
        {{3000000000, EventKind::kCr0Write, 4, 0, 0x60000010}, "3.000000 cr0 0x60000010"},
        {{0, EventKind::kCacheFlush, 0, 0, 0}, "0.000000 wbinvd"},
        {{0, EventKind::kInterruptFlag, 0, 0, 0}, "0.000000 if 0"},
        {{0, EventKind::kInterruptFlag, 0, 0, 1}, "0.000000 if 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim::format_event(c.event), c.line);
    }
}

TEST(Trace, KeepsEventsAndWritesLinesAsAsked) {
    const sim::Event first{1000, EventKind::kCacheFlush, 0, 0, 0};
    const sim::Event second{2000, EventKind::kInterruptFlag, 0, 0, 1};

    sim::Trace trace;
    EXPECT_FALSE(trace.active());
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    trace.write_to(file);
    EXPECT_TRUE(trace.active());
    trace.record(first);
    trace.keep(true);
    trace.record(second);

    ASSERT_EQ(trace.events().size(), 1u);
    EXPECT_EQ(trace.events()[0].time_ns, 2000u);
    std::rewind(file);
    char text[128] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, n), "0.000001 wbinvd\n0.000002 if 1\n");
    trace.clear();
    EXPECT_TRUE(trace.events().empty());
}

}  // namespace
