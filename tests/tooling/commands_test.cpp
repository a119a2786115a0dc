// The component directory as the scripts get it, from a run below the
// package root.
#include "tooling/commands.hpp"

#include <gtest/gtest.h>

namespace mkc {
namespace {

struct ScriptDirectoryCase {
    const char* directory;
    const char* belowRoot;
    const char* expected;
};

TEST(DirectoryForScripts, NamesTheComponentDirectoryFromThePackageRoot) {
    const ScriptDirectoryCase cases[] = {
        {"src/components/card", "", "src/components/card"},
        {"components/card", "src", "src/components/card"},
        {"components/card", "packages/web/src", "packages/web/src/components/card"},
        {"./components/card", "src", "src/components/card"},
        {"../components/card", "src/pages", "src/components/card"},
        {"..//components/card", "src/pages", "src/components/card"},
        {"../../lib/card", "src/pages", "lib/card"},
        // Above the root stays above it, still relative to the root.
        {"../../../other/card", "src/pages", "../other/card"},
        // A ".." inside the target may follow a symlink: left as typed.
        {"components/../card", "src", "src/components/../card"},
        {"/abs/components/card", "src", "/abs/components/card"},
        {"my card/x", "src", "src/my card/x"},
    };
    for (const ScriptDirectoryCase& c : cases) {
        EXPECT_EQ(directoryForScripts(c.directory, c.belowRoot), c.expected)
            << c.directory << " below " << c.belowRoot;
    }
}

#ifdef _WIN32
TEST(DirectoryForScripts, KeepsWindowsRootedPathsAndReadsBackslashes) {
    EXPECT_EQ(directoryForScripts("C:\\p\\components/card", "src"), "C:\\p\\components/card");
    EXPECT_EQ(directoryForScripts("C:components/card", "src"), "C:components/card");
    EXPECT_EQ(directoryForScripts("\\p\\components/card", "src"), "\\p\\components/card");
    EXPECT_EQ(directoryForScripts("..\\components/card", "src/pages"), "src/components/card");
}
#endif

} // namespace
} // namespace mkc
