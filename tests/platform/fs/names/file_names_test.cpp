/*
 * Checks which single file names Windows would alter or refuse, and the exact reason given for
 * each. A table pairs names with a full expected message, or with nullopt where the name is kept
 * as it is. A last test checks that the per-system wrapper applies those rules on Windows and
 * reports nothing elsewhere.
 */
#include "platform/fs/names/file_names.hpp"

#include <gtest/gtest.h>

namespace mkc {
namespace {

// Windows' rules are plain functions of the name, so every system checks
// them; only Windows applies them to a run.
TEST(WindowsChangesName, TrailingDotsAndSpacesAndDeviceNames) {
    const std::string dot = "ends in a dot, which Windows removes from a file name";
    const std::string space = "ends in a space, which Windows removes from a file name";
    // The message carries the bare device name in capitals, whatever case or extension the tested
    // name had.
    const auto device = [](std::string_view name) {
        return "is the device " + std::string(name) +
               " on Windows, which reserves that name with any extension";
    };
    // The caller supplies the quotes, so a double quote can be shown inside single ones and a
    // control character described in words.
    const auto character = [](std::string_view shown) {
        return "contains " + std::string(shown) + ", which Windows does not allow in a file name";
    };
    struct Case {
        std::string_view name;
        std::optional<std::string> reason;
    };
    // The last character picks between dot and space, so "card. " is reported for its space. A
    // device is matched on the part before the first dot, less trailing spaces: "nul .txt" is NUL,
    // while "com10" has one digit too many. The literal with \x01 is split because a hex escape
    // would otherwise take in the following b. Control characters end at 0x1f; 0x7f is accepted.
    const Case cases[] = {
        {"card", std::nullopt},
        {"card.", dot},
        {"card..", dot},
        {"...", dot},
        {"card ", space},
        {"card. ", space},
        {"con", device("CON")},
        {"CON", device("CON")},
        {"Con.tsx", device("CON")},
        {"con.module.scss", device("CON")},
        {"nul .txt", device("NUL")},
        {"prn", device("PRN")},
        {"aux", device("AUX")},
        {"com0", device("COM0")},
        {"com1", device("COM1")},
        {"LPT9", device("LPT9")},
        {"com\xc2\xb9", device("COM\xc2\xb9")},
        {"lpt\xc2\xb2.x", device("LPT\xc2\xb2")},
        {"Lpt\xc2\xb3", device("LPT\xc2\xb3")},
        {"conin$", device("CONIN$")},
        {"CONOUT$.x", device("CONOUT$")},
        {"com10", std::nullopt},
        {"com", std::nullopt},
        {"lpt\xc2\xb4", std::nullopt}, // an acute accent, not a superscript digit
        {"console", std::nullopt},
        {"icon", std::nullopt},
        {"x.con", std::nullopt},
        {"con-card", std::nullopt},
        {".card", std::nullopt},
        {"\xc3\xa9t\xc3\xa9", std::nullopt},
        // On NTFS "card:x" is the data stream x of card, and "card::$INDEX_ALLOCATION"
        // the directory card itself.
        {"card:x", character("\":\"")},
        {"card::$INDEX_ALLOCATION", character("\":\"")},
        {"card:", character("\":\"")},
        {"card.:x", character("\":\"")},
        {"a*b", character("\"*\"")},
        {"a?b", character("\"?\"")},
        {"a<b", character("\"<\"")},
        {"a>b", character("\">\"")},
        {"a|b", character("\"|\"")},
        {"a\"b", character("'\"'")},
        {std::string_view("a\x01"
                          "b"),
         character("a control character")},
        {"a\x1f", character("a control character")},
        {"a\x7f", std::nullopt},
        {"a;b,c=d[e]f{g}h'i`j~k!l@m#n$o%p^q&r+s", std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes around the name make a trailing space visible in a failure message.
        EXPECT_EQ(windowsChangesName(c.name), c.reason) << '"' << c.name << '"';
    }
}

TEST(SystemChangesName, IsWindowsRuleOnWindowsAlone) {
#ifdef _WIN32
    EXPECT_EQ(systemChangesName("card."), windowsChangesName("card."));
#else
    // Both a trailing dot and a device name are tried, since each is refused by a different
    // Windows rule and neither may apply here.
    EXPECT_EQ(systemChangesName("card."), std::nullopt);
    EXPECT_EQ(systemChangesName("con"), std::nullopt);
#endif
}

} // namespace
} // namespace mkc
