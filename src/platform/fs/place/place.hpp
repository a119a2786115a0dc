// Where a file operation acts: a directory held open, one entry in it, and
// the path to show. A path string is resolved by the system once, by the
// walk that yields a Place; every later act (make, open, status, lock,
// rename, remove) goes through the directory it holds, so that nothing can
// be swapped in between a check and the act it guards.
#pragma once

#include "platform/fs/native_types.hpp"

#include <string>

namespace mkc {

struct Place {
    // POSIX: an O_PATH | O_DIRECTORY descriptor; Windows: a directory HANDLE
    // opened without delete sharing, so that it cannot be renamed or replaced
    // while held.
    NativeDirectory directory;
    // One entry of that directory, never a path.
    NativeName name;
    // The path as the user formed it, for messages only: never resolved again.
    std::string shown;
};

} // namespace mkc
