// Which file a name or a handle leads to: two names lead to one file when
// the system gives them the same volume and the same number on it. POSIX
// calls these the device and the inode (st_dev, st_ino); Windows the volume
// serial number and the file index (BY_HANDLE_FILE_INFORMATION). Shared by
// the file and process layers (file_identity_posix.cpp,
// file_identity_windows.cpp); what the file layer asks of a held directory
// builds on it (fs/identity/file_identity.hpp).
#pragma once

#include "error.hpp"
#include "platform/native_types.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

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

} // namespace mkc
