/*
 * Checks the rules that turn a typed component name into a display name, a target directory and a
 * module path. Each table runs through a plain loop of EXPECT checks, so one failing row does not
 * hide the rows after it, and most loops print the input that failed. The export line and module
 * path checks pass their separators in, while checkComponentName takes none, so its answer for a
 * backslash depends on the platform the test is built for.
 */
#include "generator/component_name.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace mkc {
namespace {

// An accented first letter is left alone because its UTF-8 bytes lie outside a-z, and so is
// "\xff", which is not valid UTF-8 at all. An empty name gives an empty display name.
TEST(CapitalizeFirstLetter, ChangesOnlyAnAsciiLowerCaseFirstByte) {
    struct Case {
        std::string_view name;
        std::string_view display;
    };
    const Case cases[] = {
        {"card", "Card"},
        {"Card", "Card"},
        {"my-button", "My-button"},
        {"x", "X"},
        {"z", "Z"},
        {"a", "A"},
        {"9lives", "9lives"},
        {"_private", "_private"},
        {"-dash", "-dash"},
        {"`tick", "`tick"}, // the bytes just outside a-z
        {"{brace", "{brace"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"\xff", "\xff"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capitalizeFirstLetter(c.name), c.display) << c.name;
    }
}

// A ".." part is refused wherever it stands: after a symlink it resolves
// from where the link led, which the spelling cannot tell.
TEST(CheckComponentName, RefusesNamesThatLeaveTheTargetDirectoryOrHaveADotDotPart) {
    struct Case {
        std::string_view name;
        bool accepted;
    };
    // The rule looks at whole parts between separators, not at dots as such: "..card" and
    // "card..x" hold two dots but no ".." part, so they pass. Names made up only of empty or "."
    // parts, such as "./" and "//", are refused because they add no level below the target.
    // "ui/../card" is refused even though its spelling ends inside the target.
    const Case cases[] = {
        {"card", true},
        {"./card", true},
        {"ui/card", true},
        {"card/", true},
        {"..card", true},
        {"card..x", true},
        {".card", true},
        {"ui//card", true},
        {"", false},
        {".", false},
        {"./", false},
        {"x/..", false},
        {"..", false},
        {"../x", false},
        {"./..", false},
        {"a/../../b", false},
        {"/", false},
        {"//", false},
        {"x/../..", false},
        {"ui/./../..", false},
        {"ui/../card", false},
        {"s/x/..", false},
        {"shared/../escaped", false},
        {"card/..", false},
        {"a/b/../c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkComponentName(c.name).has_value(), c.accepted) << '"' << c.name << '"';
    }
}

// Both ".." and "s/x/.." have a ".." part, yet the messages differ: ".." alone already fails to
// name a directory inside the target, and that is the problem reported. "s/x/.." spells "s", which
// is inside, so the ".." part itself is named.
TEST(CheckComponentName, SaysWhatIsWrong) {
    EXPECT_EQ(checkComponentName("").error().text, "the component name is empty");
    EXPECT_EQ(checkComponentName("..").error().text,
              "the component name \"..\" does not name a directory inside the target directory");
    EXPECT_EQ(checkComponentName("s/x/..").error().text,
              "the component name \"s/x/..\" has a \"..\" part, which after a symlink may lead "
              "anywhere");
}

// The export line is "export * from './<module path>'", read as a module:
// what a name holds must not end the quotes, break the line or be read as
// an escape. Both systems' separators are checked here, on either.
TEST(ExportLineProblemOf, RefusesWhatWouldNotStayOnePlainModulePath) {
    constexpr std::string_view posix = "/";
    constexpr std::string_view windows = "/\\";
    // These texts are only the end of a message; checkComponentName puts the quoted name in front,
    // as its own test below shows.
    const std::string control =
        "contains a control character, which has no place in its export line";
    const std::string quote =
        "contains a single quote, which would end the module path of its export line";
    const std::string backslash = "contains \"\\\", which the module path of its export line "
                                  "would read as an escape (only \"/\" separates levels here)";
    struct Case {
        std::string name;
        std::string_view separators;
        std::optional<std::string> problem;
    };
    // A backslash is a problem only where it does not separate levels: with the windows separators
    // it becomes "/" in the module path, so "a\b" passes there and fails with the posix ones. The
    // control rows include 0x01, 0x1f and 0x7f. The row with a NUL gives its length, 5, because a
    // string built from the bare literal would stop at "nul" and have no problem to find.
    const std::vector<Case> cases{
        {"card", posix, std::nullopt},
        {"it\"s $x `y` ${z} %s", posix, std::nullopt},
        {"\xc3\xa9t\xc3\xa9", posix, std::nullopt},
        {"\xc2\x85", posix, std::nullopt}, // a C1 character is text in a string literal
        {"a'b", posix, quote},
        {"a'b", windows, quote},
        {"'", posix, quote},
        {"a\\b", posix, backslash},
        {"ui\\utils", posix, backslash},
        {"card\\", posix, backslash},
        {"a\\b", windows, std::nullopt},
        {".\\box", windows, std::nullopt},
        {"line\nbreak", posix, control},
        {"line\rbreak", windows, control},
        {"\x01", posix, control},
        {"tab\there", posix, control},
        {"\x1b[31mred", posix, control},
        {"\x1f", posix, control},
        {"del\x7f", posix, control},
        {"del\x7f", windows, control},
        {std::string("nul\0x", 5), posix, control},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exportLineProblemOf(c.name, c.separators), c.problem)
            << '"' << c.name << "\" separators " << c.separators;
    }
}

TEST(CheckComponentName, RefusesANameTheExportLineCannotHold) {
    EXPECT_EQ(checkComponentName("a'b").error().text,
              "the component name \"a'b\" contains a single quote, which would end the module "
              "path of its export line");
    EXPECT_FALSE(checkComponentName("line\nbreak"));
#ifdef _WIN32
    // Here "\" separates levels, so the name reads as "card" below "ui"; elsewhere it would stay
    // in the export line and is refused.
    EXPECT_TRUE(checkComponentName("ui\\card"));
#else
    EXPECT_FALSE(checkComponentName("ui\\card"));
#endif
}

// One directory, one line: the spellings of one directory give one module
// path, and where "\\" separates levels it is "/" in it.
TEST(ModulePathOf, JoinsTheLevelsWithASlash) {
    constexpr std::string_view posix = "/";
    constexpr std::string_view windows = "/\\";
    struct Case {
        std::string_view name;
        std::string_view separators;
        std::string_view path;
    };
    // Empty and "." levels drop out wherever they stand: "a\\b\" splits into "a", "", "b" and "",
    // which leaves "a/b". ".card" stays, since its level is not exactly ".".
    const Case cases[] = {
        {"card", posix, "card"},
        {"ui/card", posix, "ui/card"},
        {"./box", posix, "box"},
        {"ui//card/", posix, "ui/card"},
        {"./ui/./card", posix, "ui/card"},
        {"/x", posix, "x"},
        {".card", posix, ".card"},
        {"ui\\card", windows, "ui/card"},
        {"ui/card", windows, "ui/card"},
        {".\\box", windows, "box"},
        {"ui\\utils", windows, "ui/utils"},
        {"a\\\\b\\", windows, "a/b"},
        {"ui\\/card", windows, "ui/card"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modulePathOf(c.name, c.separators), c.path) << c.name;
    }
}

} // namespace
} // namespace mkc
