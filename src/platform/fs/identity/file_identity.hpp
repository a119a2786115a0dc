// Which file a name or a handle leads to: two names lead to one file when
// the system gives them the same volume and the same number on it. POSIX
// calls these the device and the inode (st_dev, st_ino); Windows the volume
// serial number and the file index (BY_HANDLE_FILE_INFORMATION). Shared by
// the file and process layers (file_identity_posix.cpp,
// file_identity_windows.cpp).
#pragma once

#include "error.hpp"
#include "platform/fs/native_types.hpp"
#include "platform/fs/place/place.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mkc {

struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity in a status the system already gave (stat, fstat,
// GetFileInformationByHandle), so that no second query is needed.
FileIdentity identityIn(const NativeFileStatus& status);

// The file that has the name now, through any symlinks. Fails as an open
// of the path would: "open <path>: <reason>".
Result<FileIdentity> identityAt(std::string_view path);

// Both names exist and lead to one file.
bool sameFile(std::string_view one, std::string_view other);

// The file a handle is open on, a directory's included.
std::optional<FileIdentity> identityOf(const NativeFile& file);

// The file that `name` in the open directory leads to now, through a
// symlink.
std::optional<FileIdentity> identityAt(const NativeDirectory& directory, std::string_view name);
// The same of a Place's entry.
std::optional<FileIdentity> identityAt(const Place& place);

// The file that the Place's entry leads to now, through a symlink, held so
// that its number stays its own: a file system may give the number of a
// file that another run's rename has just removed to the next new file, but
// not while a handle is open on it. Invalid where no handle can be held
// without reading the file (no O_PATH) or without keeping others from
// renaming over it (Windows); its identity is then taken by name.
NativeFile holdForIdentity(const Place& place);

// The open directory and every directory above it, up to the root. Found
// from where the directory lies in its file system, as well as by "..":
// from the root of a mount (a bind mount's view of a directory deep in a
// file system) ".." leads to the mount point's parent, not to the
// directory's own.
std::vector<FileIdentity> identitiesFromHereUp(const NativeDirectory& directory);

} // namespace mkc
