// Linux's table of mounts, /proc/self/mountinfo, read for one question:
// where a directory lies in its file system, when its own mount shows only
// part of it (a bind mount). The climb by ".." from the root of such a
// mount leads to the mount point's parent, not to the directory's own
// (file_identity_posix.cpp). Plain parsing over the text, and one function
// that reads /proc (mount_table_linux.cpp).
#pragma once

#ifdef __linux__

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mkc {

// One line of the table, its paths unescaped.
struct Mount {
    std::string id;
    std::string device; // major:minor
    std::string root;   // the directory of its file system it shows
    std::string point;  // where it shows it
};

// The mounts that the text of /proc/self/mountinfo lists.
std::vector<Mount> mountsIn(std::string_view mountInfo);

// Where the directory `path`, seen through the mount `mountId`, lies in
// its file system, shown through another mount of that file system that
// shows more of it; "" when it needs none (its mount shows its file system
// from the root), nullopt when it needs one and none is listed (a chroot,
// a container).
std::optional<std::string> pathThroughWiderMount(const std::vector<Mount>& mounts,
                                                 std::string_view mountId, std::string_view path);

// The same for an open directory, from this process's own table, its
// mount's id and the directory's path under /proc; nullopt without /proc.
std::optional<std::string> pathThroughWiderMount(int directory);

} // namespace mkc

#endif
