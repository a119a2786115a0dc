// Which file an entry of a held directory leads to, and the levels above
// a directory (file_identity_posix.cpp, file_identity_windows.cpp), over
// the identity of a name or a handle (platform/file_identity.hpp).
#pragma once

#include "platform/file_identity.hpp"
#include "platform/fs/place/place.hpp"
#include "platform/native_types.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace mkc {

// The file that `name` in the open directory leads to now, through a
// symlink.
std::optional<FileIdentity> identityAt(const NativeDirectory& directory, std::string_view name);
// The same of a Place's entry.
std::optional<FileIdentity> identityAt(const Place& place);

// The open directory and every directory above it, up to the root. Found
// from where the directory lies in its file system, as well as by "..":
// from the root of a mount (a bind mount's view of a directory deep in a
// file system) ".." leads to the mount point's parent, not to the
// directory's own. `complete` is false where the climb passed the root of
// such a mount whose wider place could not be found (a chroot or a
// container that does not list the wider mount, no /proc): directories
// above it may then be missing from `levels`.
struct Ancestry {
    std::vector<FileIdentity> levels;
    bool complete = true;
};
Ancestry identitiesFromHereUp(const NativeDirectory& directory);

// Whether `directory` lies below `ancestor` through plain directories: its
// climb by ".." meets `ancestor` within `levels` steps, and no level on the
// way is the root of a mount (where a bind mount could show a directory
// from above `ancestor`). False where that cannot be told (Windows, a
// kernel that does not say which directories are mount roots): the caller
// then climbs the whole way.
bool liesPlainlyBelow(const NativeDirectory& directory, const NativeDirectory& ancestor,
                      std::size_t levels);

} // namespace mkc
