#include "platform/console/console.hpp"

#include <gtest/gtest.h>
#include <string>

namespace mkc {
namespace {

// A message is one line of plain text whatever a path in it holds, and
// every escape shown is one: read back, the text is the one escaped.
TEST(ShownAsOneLine, EscapesControlCharactersAndOnlyAmbiguousBackslashes) {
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
        // Backslashes stay unless what follows would read as an escape.
        {"C:\\Users\\me\\src", "C:\\Users\\me\\src"},
        {"\\\\?\\C:\\a", "\\\\?\\C:\\a"},
        {"C:\\new\\tmp\\raw", "C:\\x5cnew\\x5ctmp\\x5craw"},
        {"a\\x1b", "a\\x5cx1b"},
        {"a\\x1", "a\\x1"},
        {"a\\xyz", "a\\xyz"},
        {"..\\x", "..\\x"},
        {"a\\", "a\\"},
        {"a\\\x1b", "a\\\\x1b"},
        {"a\\\n", "a\\\\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownAsOneLine(c.text), c.shown) << c.text;
    }
}

} // namespace
} // namespace mkc
