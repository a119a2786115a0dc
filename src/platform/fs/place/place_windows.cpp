#include "platform/fs/place/place.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

namespace mkc {
namespace {

// A directory, for listing, traversing and asking its identity.
Handle openDirectory(const std::wstring& path) {
    return Handle(::CreateFileW(
        path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
        shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

Handle duplicate(const Handle& directory) {
    Handle copy;
    if (directory.valid()) {
        ::DuplicateHandle(::GetCurrentProcess(), directory.get(), ::GetCurrentProcess(), copy.out(),
                          0, FALSE, DUPLICATE_SAME_ACCESS);
    }
    return copy;
}

} // namespace

// The directory is held for the acts that will name their files relative
// to it; until they do, each act opens the path as formed, so a directory
// that cannot be opened here is reported by the act, in its own words.
Result<NativeDirectory> openTypedDirectory(std::string_view typed, std::string_view /*operation*/,
                                           std::string_view /*shown*/) {
    return openDirectory(toUtf16(typed.empty() ? std::string_view(".") : typed));
}

// The system follows the path (place.hpp): the Place holds the directory
// the walk starts from and the rest of the path below it.
Result<Place> placeBelow(const NativeDirectory& from, std::string_view relative, LastLink /*last*/,
                         std::string_view /*operation*/, std::string_view shown) {
    return Place{duplicate(from), toUtf16(relative), std::string(shown)};
}

Result<NativeDirectory> directoryBelow(const NativeDirectory& from, std::string_view relative,
                                       std::string_view operation, std::string_view shown) {
    auto base = textFromSystem([&from](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(from.get(), buffer, size, FILE_NAME_NORMALIZED);
    });
    Handle directory;
    if (base) {
        directory = openDirectory(*base + L"\\" + toUtf16(relative));
    }
    if (!directory.valid()) {
        return failAt(operation, shown, win32Message(::GetLastError()));
    }
    return directory;
}

Result<NativeDirectory> directoryAt(const Place& place, std::string_view operation,
                                    std::string_view shown) {
    Handle directory = openDirectory(toUtf16(place.shown));
    if (!directory.valid()) {
        return failAt(operation, shown, win32Message(::GetLastError()));
    }
    return directory;
}

} // namespace mkc
