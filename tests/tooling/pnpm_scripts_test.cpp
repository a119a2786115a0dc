// The component directory as the scripts get it, from a run below the
// package root.
#include "tooling/pnpm_scripts.hpp"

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
        EXPECT_EQ(directoryForScripts(c.directory, c.belowRoot, "/p/src"), c.expected)
            << c.directory << " below " << c.belowRoot;
    }
}

#ifdef _WIN32
// "C:x" is x in drive C's current directory: the working directory when
// that is on C, so relative like "x"; on another drive it stays as typed.
TEST(DirectoryForScripts, KeepsWindowsRootedPathsAndReadsBackslashes) {
    struct Case {
        const char* directory;
        const char* belowRoot;
        const char* workingDirectory;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\p\\components/card", "src", "C:\\p\\src", "C:\\p\\components/card"},
        {"\\p\\components/card", "src", "C:\\p\\src", "\\p\\components/card"},
        {"..\\components/card", "src/pages", "C:\\p\\src\\pages", "src/components/card"},
        {"C:components/card", "src", "C:\\p\\src", "src/components/card"},
        {"c:components/card", "src", "C:\\p\\src", "src/components/card"},
        {"C:../components/card", "src/pages", "C:\\p\\src\\pages", "src/components/card"},
        {"C:components/card", "", "C:\\p", "C:components/card"},
        {"D:components/card", "src", "C:\\p\\src", "D:components/card"},
        {"C:components/card", "src", "\\\\server\\share\\p\\src", "C:components/card"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(directoryForScripts(c.directory, c.belowRoot, c.workingDirectory), c.expected)
            << c.directory << " from " << c.workingDirectory;
    }
}
#endif

} // namespace
} // namespace mkc
