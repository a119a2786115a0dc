#include "platform/console/console.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace mkc {
namespace {

constexpr std::string_view posix = "/";
constexpr std::string_view windows = "/\\";

// A message is one line of plain text whatever a path in it holds; on both
// systems' separators, whichever this is.
TEST(ShownAsOneLine, EscapesControlCharacters) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"src/components/card", "src/components/card"},
        {"no\x1b[31mpe\nx", "no\\x1b[31mpe\\nx"},
        {"tab\there\r\n", "tab\\there\\r\\n"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {std::string("nul\0", 4), "nul\\x00"},
        // C1 in UTF-8: CSI (U+009B) and NEL (U+0085); U+00A0 and other
        // characters stay.
        {"\xc2\x9b"
         "2J \xc2\x85",
         "\\xc2\\x9b"
         "2J \\xc2\\x85"},
        {"\xc2\xa0 \xc3\xa9 \xe6\x97\xa5", "\xc2\xa0 \xc3\xa9 \xe6\x97\xa5"},
        {"\xc2", "\xc2"},
        {"a\\", "a\\"},
        {"a\\\x1b", "a\\\\x1b"},
    };
    for (const std::string_view separators : {posix, windows}) {
        for (const Case& c : cases) {
            EXPECT_EQ(shownAsOneLine(c.text, separators), c.shown) << c.text;
        }
    }
}

// Where "\\" is no separator, one that would read as the start of an escape
// is shown "\\x5c", so that every escape shown is one; where it separates,
// it is shown as it is, since no file name holds a control character there.
TEST(ShownAsOneLine, ShowsABackslashAsItIsUnlessItWouldReadAsAnEscape) {
    struct Case {
        std::string text;
        std::string posix;
        std::string windows;
    };
    const Case cases[] = {
        {"C:\\Users\\me\\src", "C:\\Users\\me\\src", "C:\\Users\\me\\src"},
        {"\\\\?\\C:\\a", "\\\\?\\C:\\a", "\\\\?\\C:\\a"},
        {"a\\new\\tmp\\root", "a\\x5cnew\\x5ctmp\\x5croot", "a\\new\\tmp\\root"},
        {"a\\x1b", "a\\x5cx1b", "a\\x1b"},
        {"a\\x1", "a\\x1", "a\\x1"},
        {"a\\xyz", "a\\xyz", "a\\xyz"},
        {"..\\x", "..\\x", "..\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownAsOneLine(c.text, posix), c.posix) << c.text;
        EXPECT_EQ(shownAsOneLine(c.text, windows), c.windows) << c.text;
    }
}

} // namespace
} // namespace mkc
