#include "sim/console_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::ConsoleTime;
using sim::kScrollNs;
using sim::kTeletypeCharNs;

// Every line feed scrolls (the cursor is on the bottom row); so does a line
// that fills the last column; a carriage return or backspace only moves.
TEST(ConsoleTime, EachCharacterTakesTheTeletypeAndEachNewLineAScroll) {
    struct Case {
        std::string bytes;
        uint64_t characters;
        uint64_t scrolls;
    } const cases[] = {
        {"", 0, 0},
        {"OK\r\n", 4, 1},
        {"00100: Programming...\r", 22, 0},
        {std::string(79, 'x') + "\r" + std::string(79, 'x'), 159, 0},
        {std::string(80, 'x'), 80, 1},
        {std::string(79, 'x') + "\bxx", 82, 1},
        {"\r\n\r\n\r\n", 6, 3},
    };
    for (const Case& c : cases) {
        ConsoleTime console;
        EXPECT_EQ(console.screen_ns(c.bytes),
                  c.characters * kTeletypeCharNs + c.scrolls * kScrollNs)
            << c.bytes;
    }
}

TEST(ConsoleTime, TheColumnCarriesFromOneWriteToTheNext) {
    ConsoleTime console;
    console.screen_ns(std::string(60, 'x'));
    EXPECT_EQ(console.screen_ns(std::string(20, 'x')), 20 * kTeletypeCharNs + kScrollNs);
    console.reset();
    console.screen_ns(std::string(60, 'x'));
    console.reset();
    EXPECT_EQ(console.screen_ns(std::string(20, 'x')), 20 * kTeletypeCharNs);
}

}  // namespace
