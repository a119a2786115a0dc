// Where a file operation acts: a directory held open, one entry in it, and
// the path to show. A path string is resolved by the system once, by the
// walk that yields a Place; every later act (make, open, status, lock,
// rename, remove) goes through the directory it holds, so that nothing can
// be swapped in between a check and the act it guards (place_posix.cpp,
// place_windows.cpp).
#pragma once

#include "error.hpp"
#include "platform/fs/native_types.hpp"

#include <string>
#include <string_view>

namespace mkc {

struct Place {
    // POSIX: an O_PATH | O_DIRECTORY descriptor; Windows: a directory HANDLE.
    NativeDirectory directory;
    // One entry of that directory, never a path. (On Windows, until names
    // are opened relative to the handle, the rest of the path below it.)
    NativeName name;
    // The path as the user formed it, for messages only: never resolved again.
    std::string shown;
};

// The directory the user typed, held open. Its symlinks are the user's own
// path and are followed as the system follows them. An error reads
// "<operation> <shown>: <reason>", naming the act it stops.
Result<NativeDirectory> openTypedDirectory(std::string_view typed, std::string_view operation,
                                           std::string_view shown);

// What the last part of a walk is when it is a symlink.
enum class LastLink {
    followed, // walked on to what it leads to, as the parts before it
    kept,     // the Place is the link itself
};

// Where `relative` ("/"-separated parts, "" and "." parts skipped) leads
// from `from`. Each part is opened without following a symlink; a symlink
// that belongs to the user running the program or to root is then
// followed, its target's parts walked in the same way, and another user's
// is refused with "Permission denied", as Linux's fs.protected_symlinks
// refuses one in a sticky world-writable directory: a user who can write
// below the target directory could otherwise have the run write through
// their link to a file of this user's. The last part need not exist. On
// Windows, where making a symlink takes a privilege, the system follows the
// path. An error reads "<operation> <shown>: <reason>".
Result<Place> placeBelow(const NativeDirectory& from, std::string_view relative, LastLink last,
                         std::string_view operation, std::string_view shown);

// The directory at `relative` below `from`, entered as placeBelow walks,
// held open.
Result<NativeDirectory> directoryBelow(const NativeDirectory& from, std::string_view relative,
                                       std::string_view operation, std::string_view shown);

// The directory at `place`, entered as placeBelow walks, held open.
Result<NativeDirectory> directoryAt(const Place& place, std::string_view operation,
                                    std::string_view shown);

} // namespace mkc
