/*
 * Feeds hand-written mount tables to the parser, then asks the lookup built on it for another way
 * to reach a path. The parser turns text into mount records, and the lookup takes those records,
 * the id of the mount holding the path, and the path itself. No real mount is read, so results
 * depend on the literals alone. Compiled on Linux only.
 */
#include "platform/fs/identity/mount_table_linux.hpp"

#ifdef __linux__

#include <gtest/gtest.h>

namespace mkc {
namespace {

// Lines as /proc/self/mountinfo writes them: id, parent, device, root,
// mount point, options, then the optional fields up to "-".
constexpr std::string_view rootFileSystem =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

TEST(MountTable, ReadsEachLinesFieldsWithTheirPathsUnescaped) {
    const std::vector<Mount> mounts =
        mountsIn("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "40 22 8:1 /srv/my\\040data /mnt/tab\\011and\\134slash rw - ext4 /dev/sda1 rw\n"
                 "41 22 0:5 /a\\04 /b\\0a rw - tmpfs tmpfs rw\n"
                 "short line\n"
                 "\n");
    // Five lines go in and three mounts come out: the line with too few fields and the empty one
    // are dropped without failing the rest.
    ASSERT_EQ(mounts.size(), 3U);
    EXPECT_EQ(mounts[1].id, "40");
    EXPECT_EQ(mounts[1].device, "8:1");
    EXPECT_EQ(mounts[1].root, "/srv/my data");
    // Escapes are three octal digits: 011 is 9, a tab, and 134 is 92, a backslash.
    EXPECT_EQ(mounts[1].point, "/mnt/tab\tand\\slash");
    // An escape cut short, or with a digit past 7, is taken as it stands.
    EXPECT_EQ(mounts[2].root, "/a\\04");
    EXPECT_EQ(mounts[2].point, "/b\\0a");
}

// Which mount shows more of a bind-mounted directory's file system, and
// where the directory lies in it.
TEST(MountTable, FindsTheDirectoryThroughTheWidestMountOfItsFileSystem) {
    struct Case {
        const char* what;
        std::string table;
        std::string mountId;
        std::string path;
        // An empty string means the path's own mount already shows everything; nullopt means no
        // wider mount can be named. The two must stay distinct.
        std::optional<std::string> wider;
    };
    const std::string root(rootFileSystem);
    const std::vector<Case> cases = {
        {"its own mount shows the whole file system", root, "22", "/home/x", ""},
        {"a bind mount, the file system at /", root + "40 22 8:1 /srv/data /mnt/b rw - ext4 d rw\n",
         "40", "/mnt/b/x", "/srv/data/x"},
        {"the bind mount's own root", root + "40 22 8:1 /srv/data /mnt/b rw - ext4 d rw\n", "40",
         "/mnt/b", "/srv/data"},
        {"the wider mount at a point of its own",
         root + "30 22 8:2 / /data rw - ext4 e rw\n40 22 8:2 /sub /b rw - ext4 e rw\n", "40",
         "/b/x", "/data/sub/x"},
        {"the widest of two wider ones",
         root + "30 22 8:2 /sub /s rw - ext4 e rw\n31 22 8:2 / /all rw - ext4 e rw\n"
                "40 22 8:2 /sub/deep /b rw - ext4 e rw\n",
         "40", "/b", "/all/sub/deep"},
        {"no wider mount listed (a chroot, a container)",
         root + "40 22 8:2 /srv/data /mnt/b rw - ext4 e rw\n", "40", "/mnt/b/x", std::nullopt},
        {"another file system's mount is no wider one",
         root + "40 22 8:2 /srv/data /mnt/b rw - ext4 e rw\n41 22 8:3 / /o rw - ext4 f rw\n", "40",
         "/mnt/b/x", std::nullopt},
        {"a mount that is not listed", root, "99", "/x", std::nullopt},
        {"a path that does not lie in its mount",
         root + "40 22 8:1 /srv/data /mnt/b rw - ext4 d rw\n", "40", "/mnt/bc/x", std::nullopt},
    };
    for (const Case& c : cases) {
        // For the separate mount point, /b/x is /sub/x within the file system, and mount 30 shows
        // that system's / at /data, giving /data/sub/x. A prefix counts only at a part's end, so
        // /mnt/bc/x is not under /mnt/b.
        EXPECT_EQ(pathThroughWiderMount(mountsIn(c.table), c.mountId, c.path), c.wider) << c.what;
    }
}

} // namespace
} // namespace mkc

#endif
