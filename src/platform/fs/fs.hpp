// The file-system operations a run needs, each reporting failures as
// "<operation> <path>: <the system's reason>" with the path as given.
#pragma once

#include "error.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace mkc {

enum class PathState {
    present, // the status query succeeded, whatever the path is
    missing, // the system says the path (or a parent) does not exist
    unknown, // the query failed for another reason
};

PathState queryPath(std::string_view path);

// One level, mode 0755 before the umask. A directory that appeared at the
// path meanwhile (a parallel run making the same component) counts as made.
// The symlinks below `typedDirectory` are followed as said below.
Result<void> makeDirectory(std::string_view path, std::string_view typedDirectory);

// Where the symlinks of a path the program formed below a directory the
// user typed (`typedDirectory`, with which `path` begins) may lead. The
// typed part is the user's own path: its symlinks are followed as the
// system follows them. Below it, a symlink is followed only when it
// belongs to the user running the program or to root; another user's is
// refused with the system's "Permission denied", as Linux's
// fs.protected_symlinks refuses one in a sticky world-writable directory.
// Otherwise a user who can write there (who made the component directory,
// say) could have the run write through their link to a file of the
// user's. On Windows, where making a symlink takes a privilege, the system
// follows the whole path.

// Creates or truncates the file (mode 0666 before the umask for a new one)
// and writes exactly these bytes.
Result<void> writeWholeFile(std::string_view path, std::string_view bytes,
                            std::string_view typedDirectory);

// Sees a file's content chunk by chunk, in order, and says true as soon as
// it knows that the head is in it already (reading then stops there).
using ContentScan = std::function<bool(std::string_view chunk)>;

// Puts `head` in front of the content of the existing regular file at
// `path` (through symlinks, the file they lead to), unless `alreadyThere`
// finds it in that content. Runs that do this to one file at the same time
// take turns, each seeing what the one before it wrote. Anything but a
// regular file is refused before a byte is read. The file is replaced
// through a copy beside it where a rename keeps everything the file has
// (links, owner, attributes), and is otherwise rewritten in place after its
// new size was reserved. Memory stays bounded whatever the file's size. On
// failure the file keeps its content and no temporary file is left, also
// when the run is interrupted.
Result<void> prependToFile(std::string_view path, std::string_view head,
                           const ContentScan& alreadyThere, std::string_view typedDirectory);

} // namespace mkc
