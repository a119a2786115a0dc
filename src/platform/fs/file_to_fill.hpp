// The two acts of openFileToFill that differ by OS (fs_posix.cpp,
// fs_windows.cpp); the loop over them is fs.cpp's.
#pragma once

#include "platform/fs/fs.hpp"

namespace mkc {

// The file at `place` opened once, created where missing, nothing written:
// a regular file, or refused with "open <shown>: Not a regular file".
Result<FileToFill> openFileOnce(const Place& place);

// Removes the name of a file that has other links, not the file, which
// they keep; a name already gone counts as removed.
Result<void> removeLinkedName(const Place& place);

} // namespace mkc
