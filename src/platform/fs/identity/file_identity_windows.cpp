#include "platform/fs/identity/file_identity.hpp"
#include "platform/fs/place/place_windows.hpp"
#include "platform/windows_buffer.hpp"
#include "platform/windows_handle.hpp"
#include "platform/windows_text.hpp"

#include <algorithm>
#include <windows.h>

namespace mkc {

namespace {

std::optional<std::wstring> pathOf(const NativeDirectory& directory) {
    if (!directory.valid()) {
        return std::nullopt;
    }
    return stringFromSystem([&directory](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(directory.get(), buffer, size, FILE_NAME_NORMALIZED);
    });
}

std::optional<FileIdentity> identityOfPath(const std::wstring& path) {
    return identityOf(Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
}

} // namespace

// Opened relative to the held directory, the system following the name.
std::optional<FileIdentity> identityAt(const NativeDirectory& directory, std::string_view name) {
    std::wstring wide = toUtf16(name);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return identityOf(
        openIn(directory.get(), wide, OpenHow{FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN, 0}));
}

std::optional<FileIdentity> identityAt(const Place& place) {
    return identityOf(openIn(place.directory.get(), place.name,
                             OpenHow{FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN, 0}));
}

// Up the final path of the directory, which a junction or a drive letter
// cannot hide, to its root.
Ancestry identitiesFromHereUp(const NativeDirectory& directory) {
    std::vector<FileIdentity> levels;
    auto path = pathOf(directory);
    while (path) {
        if (const auto identity = identityOfPath(*path)) {
            levels.push_back(*identity);
        }
        const std::size_t separator = path->find_last_of(L'\\');
        if (separator == std::wstring::npos || separator + 1 == path->size()) {
            break; // a drive's root ends in its separator
        }
        path->resize(separator);
        if (path->ends_with(L':')) {
            path->push_back(L'\\');
        }
    }
    return {levels, true};
}

// The climb up the final path is cheap here, and a junction may stand
// anywhere on it: the caller climbs the whole way.
bool liesPlainlyBelow(const NativeDirectory& /*directory*/, const NativeDirectory& /*ancestor*/,
                      std::size_t /*levels*/) {
    return false;
}

} // namespace mkc
