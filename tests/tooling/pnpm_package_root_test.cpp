// The walk up to the package root, over a fake file system: which directory
// pnpm would run the scripts in, seen from the working directory.
#include "tooling/pnpm_package_root.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace mkc {
namespace {

struct WalkCase {
    const char* what;
    const char* workingDirectory;
    std::set<std::string> present;
    std::set<std::string> unreadable; // queries that fail for another reason
    const char* expected;
};

TEST(PackageRoot, WalksUpToTheNearestDirectoryWithAMarker) {
    const WalkCase cases[] = {
        {"the working directory is the root", "/p", {"/p/package.json"}, {}, ""},
        {"one level below", "/p/src", {"/p/package.json"}, {}, "src"},
        {"the nearest wins",
         "/w/packages/web/src",
         {"/w/package.json", "/w/pnpm-workspace.yaml", "/w/packages/web/package.json"},
         {},
         "src"},
        {"package.yaml", "/p/a/b", {"/p/package.yaml"}, {}, "a/b"},
        {"package.json5", "/p/a", {"/p/package.json5"}, {}, "a"},
        {"a workspace root without package.json", "/w/a", {"/w/pnpm-workspace.yaml"}, {}, "a"},
        {"node_modules, even without a manifest", "/p/a", {"/p/node_modules"}, {}, "a"},
        {"no marker anywhere", "/p/a/b", {}, {}, ""},
        {"never the file system's root", "/a", {"/package.json"}, {}, ""},
        {"a directory it cannot look into ends the walk",
         "/p/a/b",
         {"/p/package.json"},
         {"/p/a/package.json"},
         ""},
        {"inside node_modules: the directory above it",
         "/p/node_modules/node_modules",
         {},
         {},
         "node_modules/node_modules"},
        {"not a path from the root", "relative/a", {"relative/package.json"}, {}, ""},
    };
    for (const WalkCase& c : cases) {
        const auto query = [&c](std::string_view path) {
            const std::string name(path);
            if (c.unreadable.contains(name)) {
                return PathState::unknown;
            }
            return c.present.contains(name) ? PathState::present : PathState::missing;
        };
        EXPECT_EQ(directoryBelowPackageRoot(c.workingDirectory, query), c.expected) << c.what;
    }
}

#ifdef _WIN32
TEST(PackageRoot, WalksWindowsPathsUpToTheDrive) {
    const auto present = [](std::set<std::string> names) {
        return [names = std::move(names)](std::string_view path) {
            return names.contains(std::string(path)) ? PathState::present : PathState::missing;
        };
    };
    EXPECT_EQ(directoryBelowPackageRoot("C:\\p\\src\\pages", present({"C:\\p/package.json"})),
              "src/pages");
    EXPECT_EQ(directoryBelowPackageRoot("C:\\p", present({"C:\\package.json"})), "");
    EXPECT_EQ(directoryBelowPackageRoot("\\\\server\\share\\p\\src",
                                        present({"\\\\server\\share\\p/package.json"})),
              "src");
    // A share's root is a directory pnpm looks in, unlike a drive's.
    EXPECT_EQ(directoryBelowPackageRoot("\\\\server\\share\\p\\src",
                                        present({"\\\\server\\share\\/package.json"})),
              "p/src");
    EXPECT_EQ(directoryBelowPackageRoot("\\\\server\\share\\p", present({})), "");
}
#endif

} // namespace
} // namespace mkc
