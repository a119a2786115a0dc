#include "generator/component_paths.hpp"

#include <gtest/gtest.h>

namespace mkc {
namespace {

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

TEST(CheckComponentName, SaysWhatIsWrong) {
    EXPECT_EQ(checkComponentName("").error().text, "the component name is empty");
    EXPECT_EQ(checkComponentName("..").error().text,
              "the component name \"..\" does not name a directory inside the target directory");
    EXPECT_EQ(checkComponentName("s/x/..").error().text,
              "the component name \"s/x/..\" has a \"..\" part, which after a symlink may lead "
              "anywhere");
}

TEST(DirectoryLevelsOf, LeavesOutEmptyAndDotParts) {
    EXPECT_EQ(directoryLevelsOf("card"), std::vector<std::string_view>{"card"});
    EXPECT_EQ(directoryLevelsOf("./ui//card/"), (std::vector<std::string_view>{"ui", "card"}));
    EXPECT_EQ(directoryLevelsOf("ui/../card"), (std::vector<std::string_view>{"ui", "..", "card"}));
    EXPECT_EQ(directoryLevelsOf("./"), std::vector<std::string_view>{});
}

TEST(ComponentPaths, JoinWithASlashAsTyped) {
    const ComponentPaths card = componentPaths("card", "src/components");
    EXPECT_EQ(card.directory, "src/components/card");
    EXPECT_EQ(card.source, "src/components/card/card.tsx");
    EXPECT_EQ(card.styleModule, "src/components/card/card.module.scss");
    EXPECT_EQ(card.index, "src/components/card/index.ts");
    EXPECT_EQ(card.story, "src/components/card/card.stories.tsx");

    EXPECT_EQ(componentPaths("card", "src/").directory, "src//card");
    EXPECT_EQ(componentPaths("card", "").directory, "/card");
    EXPECT_EQ(componentPaths("ui/card", "src").source, "src/ui/card/ui/card.tsx");
    EXPECT_EQ(componentPaths("a%sb", "%s").story, "%s/a%sb/a%sb.stories.tsx");
    EXPECT_EQ(mainIndexPath("src/components"), "src/components/index.ts");
    EXPECT_EQ(mainIndexPath(""), "/index.ts");
}

} // namespace
} // namespace mkc
