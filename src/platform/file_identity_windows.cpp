#include "platform/file_identity.hpp"
#include "platform/windows_handle.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

namespace mkc {

FileIdentity identityIn(const BY_HANDLE_FILE_INFORMATION& status) {
    return FileIdentity{status.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(status.nFileIndexHigh) << 32U) |
                            status.nFileIndexLow};
}

// Only the attributes are asked for, so that the query needs no right to
// the file; FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
Result<FileIdentity> identityAt(std::string_view path) {
    Handle file(::CreateFileW(toUtf16(path).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &information)) {
        return failAt("open", path, win32Message(::GetLastError()));
    }
    return identityIn(information);
}

std::optional<FileIdentity> identityOf(const NativeFile& file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &information)) {
        return std::nullopt;
    }
    return identityIn(information);
}

} // namespace mkc
