// WriteByteToFlash, MicroDelay and SetFlashPage each have two bodies: the
// header's, only ever inlined into the per-byte loops (gnu_inline), and the
// one definition that every other call reaches, which the end-to-end
// stand-ins can replace or wrap (ld --wrap reaches only calls to a symbol of
// another object).  Nothing but this test keeps the two the same.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string source_text(const std::string& path) {
    std::ifstream file(std::string(ZELKOV_SOURCE_DIR) + "/" + path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The body of the routine's definition, blanks dropped; empty when the text
// has none.
std::string body_of(const std::string& text, const std::string& routine) {
    for (size_t at = text.find(routine + "("); at != std::string::npos;
         at = text.find(routine + "(", at + 1)) {
        const size_t close = text.find(')', at);
        const size_t open = text.find_first_not_of(" \t\n", close + 1);
        if (close == std::string::npos || open == std::string::npos || text[open] != '{') {
            continue;  // a call or a declaration
        }
        int depth = 0;
        std::string body;
        for (size_t i = open; i < text.size(); ++i) {
            depth += text[i] == '{' ? 1 : text[i] == '}' ? -1 : 0;
            if (!std::isspace(static_cast<unsigned char>(text[i]))) {
                body += text[i];
            }
            if (depth == 0) {
                return body;
            }
        }
    }
    return "";
}

struct Twin {
    const char* routine;
    const char* header;
    const char* source;
};

TEST(InlineTwins, TheHeadersBodyIsTheDefinitions) {
    const Twin kTwins[] = {
        {"WriteByteToFlash", "include/zelkov/machine.h", "src/machine/write_enable.cpp"},
        {"MicroDelay", "include/zelkov/support.h", "src/machine/support.cpp"},
        {"SetFlashPage", "include/zelkov/machine.h", "src/machine/page.cpp"},
    };
    for (const Twin& twin : kTwins) {
        const std::string inlined = body_of(source_text(twin.header), twin.routine);
        ASSERT_FALSE(inlined.empty()) << twin.routine << " has no body in " << twin.header;
        EXPECT_EQ(inlined, body_of(source_text(twin.source), twin.routine))
            << twin.routine << ": " << twin.header << " and " << twin.source << " differ";
    }
}

}  // namespace
