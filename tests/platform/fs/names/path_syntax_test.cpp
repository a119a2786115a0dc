/*
 * Checks how a path's leading root is classified and measured, and what follows from that for
 * rooted and fully qualified paths. The Windows rules are called directly, so their table runs on
 * every system, while the functions that follow the running system get separate expectations per
 * platform. Paths are only examined as text; none has to exist.
 */
#include "platform/fs/names/path_syntax.hpp"

#include <gtest/gtest.h>
#include <string>

namespace mkc {
namespace {

struct RootCase {
    std::string path;
    RootKind kind;
    // Counted in characters from the start of the path, including the separator that closes the
    // root when there is one.
    std::size_t length;
};

// Windows' rules on every system, in UTF-8 and UTF-16 alike.
TEST(WindowsRootOf, TellsEachKindOfRootAndWhereItEnds) {
    // A share's root takes in server, share and the separator after them: 2 + 6 + 1 + 5 = 14, or
    // 15 when a separator follows. In the verbatim form only a backslash separates, so with
    // "C:/src" the root runs on to the end, 4 + 6 = 10.
    const std::vector<RootCase> cases = {
        {"", RootKind::none, 0},
        {"src", RootKind::none, 0},
        {"src\\ui", RootKind::none, 0},
        {"\\src", RootKind::rooted, 1},
        {"/src", RootKind::rooted, 1},
        {"C:", RootKind::driveRelative, 2},
        {"c:src", RootKind::driveRelative, 2},
        {"C:\\", RootKind::drive, 3},
        {"C:/src", RootKind::drive, 3},
        {"1:\\src", RootKind::none, 0}, // a drive is a letter
        {"\xc3\xa9:", RootKind::none, 0},
        {"\\\\", RootKind::share, 2},
        {"\\\\server", RootKind::share, 8},
        {"\\\\server\\share", RootKind::share, 14},
        {"\\\\server\\share\\src", RootKind::share, 15},
        {"//server/share/src", RootKind::share, 15},
        {"\\\\.\\C:\\src", RootKind::share, 7},
        {"\\\\?\\", RootKind::verbatim, 4},
        {"\\\\?\\C:", RootKind::verbatim, 6},
        {"\\\\?\\C:\\src", RootKind::verbatim, 7},
        {"\\\\?\\C:/src", RootKind::verbatim, 10}, // "/" is a name's character there
        {"\\\\?\\UNC\\server\\share", RootKind::verbatim, 8},
        {"//?/C:/src", RootKind::share, 7},
    };
    for (const RootCase& c : cases) {
        const PathRoot narrow = windowsRootOf(c.path);
        EXPECT_EQ(narrow.kind, c.kind) << c.path;
        EXPECT_EQ(narrow.length, c.length) << c.path;
        // Each byte becomes one wide character, so the same expected length serves both widths.
        const std::wstring wide(c.path.begin(), c.path.end());
        const PathRoot wideRoot = windowsRootOf(wide);
        EXPECT_EQ(wideRoot.kind, c.kind) << c.path;
        EXPECT_EQ(wideRoot.length, c.length) << c.path;
    }
}

TEST(RootOf, FollowsThisSystemsRules) {
#ifdef _WIN32
    // The share has no separator after it, so its root is the whole 14 characters.
    const std::vector<RootCase> cases = {{"C:\\src", RootKind::drive, 3},
                                         {"\\\\server\\share", RootKind::share, 14}};
#else
    // A "\" or a ':' is a name's character here; "//" is one root.
    const std::vector<RootCase> cases = {{"/src", RootKind::rooted, 1},
                                         {"//server/share", RootKind::rooted, 1},
                                         {"C:\\src", RootKind::none, 0},
                                         {"\\src", RootKind::none, 0},
                                         {"src", RootKind::none, 0}};
#endif
    for (const RootCase& c : cases) {
        EXPECT_EQ(rootOf(c.path).kind, c.kind) << c.path;
        EXPECT_EQ(rootOf(c.path).length, c.length) << c.path;
    }
}

// A rooted path can still depend on the current drive, as "\src" does, or on a drive's current
// directory, as "C:src" does; neither is fully qualified.
TEST(PathSyntax, OnlyADrivesRootOrAShareIsFullyQualified) {
    struct Case {
        const char* path;
        bool rooted;
        bool fullyQualified;
    };
#ifdef _WIN32
    const std::vector<Case> cases = {
        {"src", false, false},
        {"\\src", true, false},
        {"C:src", true, false},
        {"C:\\src", true, true},
        {"\\\\server\\share", true, true},
        {"\\\\?\\C:\\x", true, true},
    };
#else
    // Here the two answers agree, as a leading slash settles both.
    const std::vector<Case> cases = {
        {"src", false, false}, {"/src", true, true}, {"C:\\src", false, false}};
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(isRootedPath(c.path), c.rooted) << c.path;
        EXPECT_EQ(isFullyQualifiedPath(c.path), c.fullyQualified) << c.path;
    }
}

} // namespace
} // namespace mkc
