/*
 * Pins the exact spelling of the paths built from a target directory and a component name,
 * compared as text. The first test holds on every platform; the drive and verbatim prefix rules
 * are compiled and checked only on Windows.
 */
#include "generator/component_paths.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace mkc {
namespace {

TEST(ComponentPaths, JoinWithASlashAsTyped) {
    const ComponentPaths card = componentPaths("card", "src/components");
    EXPECT_EQ(card.directory, "src/components/card");
    EXPECT_EQ(card.source, "src/components/card/card.tsx");
    EXPECT_EQ(card.styleModule, "src/components/card/card.module.scss");
    EXPECT_EQ(card.index, "src/components/card/index.ts");
    EXPECT_EQ(card.story, "src/components/card/card.stories.tsx");
    EXPECT_EQ(card.mainIndex, "src/components/index.ts");

    // Nothing is tidied: a trailing slash in the target gives two in a row, and an empty target
    // gives a path from the root. The whole name serves both as directory and as file name, so
    // "ui/card" appears twice in its source path. A "%s" in either input stays plain text.
    EXPECT_EQ(componentPaths("card", "src/").directory, "src//card");
    EXPECT_EQ(componentPaths("card", "").directory, "/card");
    EXPECT_EQ(componentPaths("ui/card", "src").source, "src/ui/card/ui/card.tsx");
    EXPECT_EQ(componentPaths("a%sb", "%s").story, "%s/a%sb/a%sb.stories.tsx");
    EXPECT_EQ(mainIndexPath("src/components"), "src/components/index.ts");
    EXPECT_EQ(mainIndexPath(""), "/index.ts");
}

#ifdef _WIN32
// "Q:" is the current directory of drive Q, and "\\?\" paths reach the
// file system with "/" untranslated: joined otherwise, the component would
// land at the drive's root, or fail as an invalid name.
TEST(ComponentPaths, JoinAsWindowsReadsThePath) {
    struct Case {
        std::string target;
        std::string name;
        std::string directory;
        std::string source;
        std::string mainIndex;
    };
    // A bare drive such as "Q:" gets no separator, while "1:" is not a drive letter and is joined
    // like any other directory. After "\\?\" the separator is a backslash, one already at the end
    // is not doubled, a "/" in the name is turned round and a "./" is dropped.
    const Case cases[] = {
        {"Q:", "card", "Q:card", "Q:card/card.tsx", "Q:index.ts"},
        {"q:", "card", "q:card", "q:card/card.tsx", "q:index.ts"},
        {"Q:sub", "card", "Q:sub/card", "Q:sub/card/card.tsx", "Q:sub/index.ts"},
        {"Q:\\", "card", "Q:\\/card", "Q:\\/card/card.tsx", "Q:\\/index.ts"},
        {"\\\\?\\C:\\src", "card", "\\\\?\\C:\\src\\card", "\\\\?\\C:\\src\\card\\card.tsx",
         "\\\\?\\C:\\src\\index.ts"},
        {"\\\\?\\C:\\src\\", "ui/card", "\\\\?\\C:\\src\\ui\\card",
         "\\\\?\\C:\\src\\ui\\card\\ui\\card.tsx", "\\\\?\\C:\\src\\index.ts"},
        {"\\\\?\\C:\\src", "./card", "\\\\?\\C:\\src\\card", "\\\\?\\C:\\src\\card\\card.tsx",
         "\\\\?\\C:\\src\\index.ts"},
        {"\\\\?\\C:\\", "card", "\\\\?\\C:\\card", "\\\\?\\C:\\card\\card.tsx",
         "\\\\?\\C:\\index.ts"},
        {"1:", "card", "1:/card", "1:/card/card.tsx", "1:/index.ts"},
    };
    for (const Case& c : cases) {
        const ComponentPaths paths = componentPaths(c.name, c.target);
        EXPECT_EQ(paths.directory, c.directory) << c.target;
        EXPECT_EQ(paths.source, c.source) << c.target;
        // The main index path is worked out from the target alone, without a component name.
        EXPECT_EQ(mainIndexPath(c.target), c.mainIndex) << c.target;
    }
}

// The place checks walk "." and ".." from the target: after "\\?\" they
// are resolved as Win32 resolves them elsewhere, and stop at the root.
TEST(JoinPath, ResolvesDotPartsAfterAVerbatimPrefix) {
    // Each row is a base and the part joined to it, then the expected path. Going up from
    // "\\?\C:\src" keeps the backslash after "C:", so the result is still the root. Only the
    // joined part is resolved, so a ".." already in the base stays, and without the prefix ".." is
    // simply appended.
    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{"\\\\?\\C:\\src\\components", "."}, "\\\\?\\C:\\src\\components"},
        {{"\\\\?\\C:\\src\\components", ".."}, "\\\\?\\C:\\src"},
        {{"\\\\?\\C:\\src\\components\\", ".."}, "\\\\?\\C:\\src"},
        {{"\\\\?\\C:\\src", ".."}, "\\\\?\\C:\\"},
        {{"\\\\?\\C:\\", ".."}, "\\\\?\\C:\\"},
        {{"\\\\?\\C:\\a\\..\\b", "card"}, "\\\\?\\C:\\a\\..\\b\\card"}, // the target as typed
        {{"src", ".."}, "src/.."},
    };
    for (const auto& [join, path] : cases) {
        EXPECT_EQ(joinPath(join.first, join.second), path) << join.first << " + " << join.second;
    }
}
#endif

} // namespace
} // namespace mkc
