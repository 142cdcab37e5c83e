/*
 * Checks the text of trace lines and which events a Trace keeps or writes. Events are built by
 * hand with fixed times, so the expected lines can be compared exactly without running a machine.
 * A Trace has two outputs, a list in memory and a C stream, and a filter, a bit set of event
 * kinds, decides what reaches them.
 */
#include "sim/trace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

using sim::EventKind;

// Each event holds a time in nanoseconds, a kind, a width in bytes, an address and a value; the
// kind decides which of these are printed, and wbinvd shows only the time.
TEST(FormatEvent, OneStableLinePerKind) {
    struct Case {
        sim::Event event;
        const char* line;
    };
    // Times are cut, not rounded, to whole microseconds: 1999 ns prints as 0.000001. Where a width
    // is printed, the value gets two hex digits per byte, so 0xAA with width 4 reads 0x000000AA. A
    // config address carries the register in its low byte: 0xC85E prints as 00C8:5E.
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
    // Only the file is set at this point, so this event is written but not kept; the next one,
    // recorded after keep(true), goes to both.
    trace.record(first);
    trace.keep(true);
    trace.record(second);

    ASSERT_EQ(trace.events().size(), 1u);
    EXPECT_EQ(trace.events()[0].time_ns, 2000u);
    // C requires a flush or a reposition between writing to a stream and reading from it;
    // rewinding does both.
    std::rewind(file);
    char text[128] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, n), "0.000001 wbinvd\n0.000002 if 1\n");
    trace.clear();
    EXPECT_TRUE(trace.events().empty());
}

// Builds a filter set with one bit per kind, placed at the kind's enum value. Bits are joined with
// OR, so a repeated kind changes nothing and an empty list gives 0.
sim::EventKinds kinds_of(std::initializer_list<EventKind> list) {
    sim::EventKinds set = 0;
    for (const EventKind kind : list) {
        set |= sim::EventKinds{1} << static_cast<unsigned>(kind);
    }
    return set;
}

TEST(TraceFilter, ClassesJoinAndUnknownNamesAreRefused) {
    struct Case {
        const char* list;
        sim::EventKinds kinds;
        const char* error;
    };
    const Case cases[] = {
        {"ports", kinds_of({EventKind::kPortRead, EventKind::kPortWrite}), ""},
        {"flash-writes", kinds_of({EventKind::kFlashWrite}), ""},
        {"config,cpu",
         kinds_of({EventKind::kConfigRead, EventKind::kConfigWrite, EventKind::kCr0Write,
                   EventKind::kCacheFlush, EventKind::kInterruptFlag}),
         ""},
        {"flash,flash-writes,window",
         kinds_of({EventKind::kFlashRead, EventKind::kFlashWrite, EventKind::kWindowWrite}), ""},
        {"", 0, "unknown trace class ''"},
        {"ports,", 0, "unknown trace class ''"},
        {"ports,Flash", 0, "unknown trace class 'Flash'"},
    };
    for (const Case& c : cases) {
        sim::EventKinds kinds = 0;
        EXPECT_EQ(sim::parse_trace_filter(c.list, kinds), c.error) << c.list;
        // After a refusal only the message is checked, so the 0 in those rows says nothing about
        // what is left in kinds.
        if (*c.error == '\0') {
            EXPECT_EQ(kinds, c.kinds) << c.list;
        }
    }
}

// Filtered events are neither kept nor written.
TEST(TraceFilter, RecordsOnlyTheChosenKinds) {
    sim::Trace trace;
    trace.keep(true);
    trace.filter(kinds_of({EventKind::kFlashWrite}));
    trace.record({0, EventKind::kFlashRead, 1, 0x10, 0x01});
    trace.record({0, EventKind::kFlashWrite, 1, 0x5555, 0xAA});
    trace.record({0, EventKind::kPortRead, 1, 0x61, 0x10});
    ASSERT_EQ(trace.events().size(), 1u);
    EXPECT_EQ(trace.events()[0].kind, EventKind::kFlashWrite);
}

// The first failed write is kept and ends the writing.
TEST(Trace, WriteFailureIsReportedAndEndsTheFile) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full here";
    }
    sim::Trace trace;
    trace.write_to(full);
    EXPECT_EQ(trace.write_error(), 0);
    trace.record({0, EventKind::kFlashWrite, 1, 0x5555, 0xAA});
    // Every write to /dev/full fails with ENOSPC, but a short line can wait in the stream's
    // buffer; the flush forces it out so that the error is known here.
    trace.flush();
    EXPECT_EQ(trace.write_error(), ENOSPC);
    EXPECT_FALSE(trace.active());
    std::fclose(full);
}

}  // namespace
