// Opening a path whose part below the directory the user typed may hold
// only the user's own symlinks or root's (fs.hpp says why). POSIX only:
// used by fs_posix.cpp and locked_file_posix.cpp.
#pragma once

#include "error.hpp"
#include "platform/posix_descriptor.hpp"

#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace mkc {

// Opens the last part of a path, `name` in the directory `directory` (a
// descriptor), never following a symlink there (O_NOFOLLOW): the walk handles
// one. `status` is the last part's own status (lstat) when it was asked
// for, null otherwise. Returns the descriptor, or -1 with errno set; -1
// with errno 0 leaves it unopened without an error (the caller refuses
// what the status shows).
using OpenLastPart =
    std::function<int(int directory, const std::string& name, const struct stat* status)>;

struct ReachedFile {
    FileDescriptor file;      // invalid when OpenLastPart left it unopened
    FileDescriptor directory; // the directory it was reached in, held open
    std::string name;         // its entry in `directory`
    std::string path;         // the name reached, through the symlinks followed
    struct stat status {};    // the last part's own status, when asked for
};

// The path's first `typedSize` bytes are followed as the system follows
// them. Each part after them is reached without following a symlink; one
// that belongs to this user or to root is then followed (its target's parts
// walked in the same way), another user's is refused with EACCES. An error
// reads "<operation> <shownPath>: <reason>".
Result<ReachedFile> openThroughOwnLinks(std::string_view path, std::size_t typedSize,
                                        bool statLastPart, const OpenLastPart& openLast,
                                        std::string_view operation, std::string_view shownPath);

// Enough to hold a directory open without the right to read it.
#ifdef O_PATH
inline constexpr int directoryOnly = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
inline constexpr int directoryOnly = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

} // namespace mkc
