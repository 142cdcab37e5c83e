// The message formatter: MS C widths and flags, 16-bit bare conversions,
// segment:offset addresses, and "?" for an argument of the wrong kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosted/hosted.h"
#include "support/sim_pc.h"
#include "zelkov/platform.h"

namespace {

// Drives vformat through a table of rows, then sprintf_buf, printf_out, printf_err and print_error
// through cases that need a particular buffer or stream. A row pairs a format and its arguments
// with the exact text expected and depends on no other row. The stream tests compare the whole
// output a SimPC has caught, so text that is missing, extra or sent to the wrong stream shows up.
struct FormatCase {
    const char* format;
    std::vector<FMTARG> args;
    std::string expected;
};

// Checks the returned count against the length of the text, so each table row tests the return
// value as well. An expected text has to stay below 256 characters, because the buffer holds no
// more.
std::string format(const char* pszFormat, const std::vector<FMTARG>& args) {
    char buffer[256];
    const WORD cch =
        vformat(buffer, sizeof buffer, pszFormat, args.data(), static_cast<WORD>(args.size()));
    EXPECT_EQ(cch, std::char_traits<char>::length(buffer));
    return buffer;
}

TEST(Format, TableOfConversions) {
    // The 16-bit rows follow from dropping the high word: 40000 is 9C40h, which read as signed is
    // 40000 - 65536 = -25536. In the same way 12345h under %02hX becomes 2345h, and its four
    // digits stand whole because a width is a minimum and cuts nothing.
    const FormatCase cases[] = {
        // A bare conversion is 16 bits; l makes it 32, h keeps it 16.
        {"%d", {FmtArg(-1)}, "-1"},
        {"%d", {FmtArg(40000)}, "-25536"},
        {"%ld", {FmtArg(40000L)}, "40000"},
        {"%ld", {FmtArg(-70000L)}, "-70000"},
        {"%ld", {FmtArg(static_cast<long>(INT32_MIN))}, "-2147483648"},
        {"%hd", {FmtArg(-2)}, "-2"},
        {"%i", {FmtArg(-5)}, "-5"},
        {"%u", {FmtArg(-1)}, "65535"},
        {"%lu", {FmtArg(0xFFFFFFFFul)}, "4294967295"},
        {"%X", {FmtArg(0x12345678u)}, "5678"},
        {"%lX", {FmtArg(0x12345678u)}, "12345678"},
        {"%x", {FmtArg(0xABCDu)}, "abcd"},
        {"%lx", {FmtArg(0xDEADBEEFu)}, "deadbeef"},
        {"%X", {FmtArg(-1)}, "FFFF"},
        {"%o", {FmtArg(8)}, "10"},
        // Widths and flags.
        {"%02hX", {FmtArg(7u)}, "07"},
        {"%02hX", {FmtArg(0x1ABu)}, "1AB"},
        {"%02hX", {FmtArg(0x12345u)}, "2345"},
        {"%6lX", {FmtArg(0x1C000u)}, " 1C000"},
        {"%06lX", {FmtArg(0x1C000u)}, "01C000"},
        {"%0X", {FmtArg(0)}, "0"},
        {"%5d", {FmtArg(-42)}, "  -42"},
        {"%05d", {FmtArg(-42)}, "-0042"},
        {"%-6d|", {FmtArg(42)}, "42    |"},
        {"%-06d|", {FmtArg(42)}, "42    |"},
        {"%2d", {FmtArg(12345)}, "12345"},
        {"%-40s|", {FmtArg("ZELKOV.BIN")}, "ZELKOV.BIN" + std::string(30, ' ') + "|"},
        {"%50s", {FmtArg("x")}, std::string(49, ' ') + "x"},
        {"%s", {FmtArg(static_cast<const char*>(nullptr))}, "(null)"},
        {"%c%c", {FmtArg('Y'), FmtArg(0x41)}, "YA"},
        {"%3c|", {FmtArg('y')}, "  y|"},
        // Addresses as segment:offset.
        {"%p", {FmtArg(MakeLhp(0x2000, 0))}, "2000:0000"},
        {"%lp", {FmtArg(MakeLhp(0xE000, 0x1A))}, "E000:001A"},
        {"%Fp", {FmtArg(MakeLhp(0xc800, 0xabc))}, "C800:0ABC"},
        {"[%12p]", {FmtArg(MakeLhp(0xD000, 0))}, "[   D000:0000]"},
        // An argument of the wrong kind, or none, prints "?" and is used up.
        {"%s", {FmtArg(5)}, "?"},
        {"%d", {FmtArg("text")}, "?"},
        {"%p", {FmtArg(5)}, "?"},
        {"%lx", {FmtArg(MakeLhp(1, 2))}, "?"},
        {"%5s|", {FmtArg(1)}, "    ?|"},
        {"%s %d", {FmtArg(1), FmtArg(2)}, "? 2"},
        {"%d %d", {FmtArg(1)}, "1 ?"},
        // What is not a conversion stands as it is and uses no argument.
        {"100%%", {}, "100%"},
        {"%q %d", {FmtArg(3)}, "%q 3"},
        {"ab%", {}, "ab%"},
        {"ab%l", {}, "ab%l"},
        // Messages as the system writes them.
        {"Reading from file to %lp len %lx\n",
         {FmtArg(MakeLhp(0x2000, 0)), FmtArg(0x20000ul)},
         "Reading from file to 2000:0000 len 20000\n"},
        {"Invalid hex address '%lX', should be eg. 'C8', 'C800' or 'C8000'\n",
         {FmtArg(0x100000ul)},
         "Invalid hex address '100000', should be eg. 'C8', 'C800' or 'C8000'\n"},
        {"Must erase more than %luk bytes, saving to disk file '%s'\n",
         {FmtArg(0x20000ul / 1024), FmtArg("/tmp/ZEL12345")},
         "Must erase more than 128k bytes, saving to disk file '/tmp/ZEL12345'\n"},
    };
    // Rows have no names, so the format itself goes into the failure message. EXPECT rather than
    // ASSERT lets the remaining rows run after a failure.
    for (const FormatCase& c : cases) {
        EXPECT_EQ(format(c.format, c.args), c.expected) << "format \"" << c.format << "\"";
    }
}

TEST(Format, BufferKeepsWhatFitsAndEndsWithNul) {
    char buffer[6] = "?????";
    // Six bytes hold five characters and the NUL. The result is the count stored, 5, not the 8 the
    // full text would need.
    EXPECT_EQ(sprintf_buf(buffer, sizeof buffer, "%s", "abcdefgh"), 5);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(sprintf_buf(buffer, 1, "%d", 123), 0);
    EXPECT_STREQ(buffer, "");
    // The call before left a NUL here. Only another value can show that a size of 0 writes
    // nothing, not even the terminator.
    buffer[0] = 'x';
    EXPECT_EQ(sprintf_buf(buffer, 0, "%d", 123), 0);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(Format, StreamsTakeAnyLengthWhole) {
    SimPC pc;
    // The first line comes to 303 characters and the second to 202, the latter mostly through its
    // field width, so both long text and long padding are covered.
    const std::string long_text(300, 'z');
    printf_out("%s|%d\n", long_text.c_str(), 7);
    printf_err("%-200s|\n", "e");
    EXPECT_EQ(pc.out(), long_text + "|7\n");
    EXPECT_EQ(pc.err(), "e" + std::string(199, ' ') + "|\n");
}

TEST(Format, ErrorReportInTheStandardForm) {
    SimPC pc;
    // The failed open supplies the error that both reports below print, so the first report must
    // leave it in place for the second. An empty prefix drops the colon and blank too.
    EXPECT_EQ(plat_fopen("/no/such/file", "rb"), nullptr);
    print_error("Input File");
    print_error("");
    EXPECT_EQ(pc.err(), "Input File: No such file or directory\nNo such file or directory\n");
    EXPECT_EQ(pc.out(), "");
}

}  // namespace
