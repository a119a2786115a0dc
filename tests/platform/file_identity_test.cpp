#include "platform/file_identity.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace mkc {
namespace {

using testing_support::ScratchDirectory;
using testing_support::writeBytes;
namespace fs = std::filesystem;

// Two names are one file when they lead to one file, whichever way; a
// missing name is no file, not an equal one.
TEST(SameFile, TellsWhetherTwoNamesLeadToOneFile) {
    ScratchDirectory root;
    const fs::path file = root.path() / "index.ts";
    writeBytes(file, "x");
    writeBytes(root.path() / "other.ts", "x");
    fs::create_hard_link(file, root.path() / "hard-link.ts");
    fs::create_directory(root.path() / "dir");
    struct Case {
        std::string one;
        std::string other;
        bool same;
    };
    std::vector<Case> cases = {
        {"index.ts", "index.ts", true},      {"index.ts", "dir/../index.ts", true},
        {"index.ts", "hard-link.ts", true},  {"index.ts", "other.ts", false},
        {"index.ts", "dir", false},          {"dir", "dir/.", true},
        {"missing.ts", "missing.ts", false}, {"index.ts", "missing.ts", false},
    };
#ifndef _WIN32 // Wine cannot make a symlink
    fs::create_symlink("index.ts", root.path() / "symlink.ts");
    cases.push_back({"index.ts", "symlink.ts", true});
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(sameFile((root.path() / c.one).string(), (root.path() / c.other).string()),
                  c.same)
            << c.one << " and " << c.other;
    }
}

#ifndef _WIN32
// The reason is the system's own text, which differs on Windows.
TEST(IdentityAt, FailsAsTheOpenWould) {
    ScratchDirectory root;
    const std::string missing = (root.path() / "missing" / "index.ts").string();
    auto identity = identityAt(missing);
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error().text, "open " + missing + ": No such file or directory");
}
#endif

} // namespace
} // namespace mkc
