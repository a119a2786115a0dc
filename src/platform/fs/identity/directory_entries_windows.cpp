#include "platform/fs/identity/directory_entries.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

namespace mkc {
namespace {

// A search handle is closed by FindClose, not CloseHandle.
struct FindHandle {
    explicit FindHandle(HANDLE search) : handle(search) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::FindClose(handle);
        }
    }
    HANDLE handle;
};

bool isDotOrDotDot(std::wstring_view name) {
    return name == L"." || name == L"..";
}

} // namespace

Result<std::vector<std::string>> entryNamesIn(std::string_view directory) {
    const std::wstring pattern = toUtf16(directory) + L"\\*";
    WIN32_FIND_DATAW entry{};
    // The basic level leaves out the short 8.3 names, which are not asked for.
    const FindHandle search{::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                               FindExSearchNameMatch, nullptr, 0)};
    if (search.handle == INVALID_HANDLE_VALUE) {
        return failAt("open", directory, win32Message(::GetLastError()));
    }
    std::vector<std::string> names;
    do {
        if (!isDotOrDotDot(entry.cFileName)) {
            names.push_back(toUtf8(entry.cFileName));
        }
    } while (::FindNextFileW(search.handle, &entry));
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
        return failAt("read", directory, win32Message(error));
    }
    return names;
}

Result<std::vector<std::string>> entryNamesIn(const NativeDirectory& directory,
                                              std::string_view shown) {
    const auto path = textFromSystem([&directory](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(directory.get(), buffer, size, FILE_NAME_NORMALIZED);
    });
    if (!path) {
        return failAt("open", shown, win32Message(::GetLastError()));
    }
    return entryNamesIn(toUtf8(*path));
}

} // namespace mkc
