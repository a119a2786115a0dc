/*
 * Lists an open directory's names by fetching buffers of chained records, walking each chain and
 * converting the names to UTF-8.
 */
#include "platform/fs/identity/directory_entries.hpp"
#include "platform/windows_buffer.hpp"
#include "platform/windows_text.hpp"

#include <cstdint>
#include <windows.h>

namespace mkc {
namespace {

bool isDotOrDotDot(std::wstring_view name) {
    return name == L"." || name == L"..";
}

} // namespace

// Read through the held handle itself, from its first entry on, rather
// than by a path to it.
Result<std::vector<std::string>> entryNamesIn(const NativeDirectory& directory,
                                              std::string_view shown) {
    std::vector<std::string> names;
    std::vector<std::uint64_t> buffer(8192); // 64 KiB, aligned for the entries
    FILE_INFO_BY_HANDLE_CLASS part = FileFullDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(directory.get(), part, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
        // Only the first call restarts the listing; were this not switched, each call would return
        // the first entries again and the loop would not end.
        part = FileFullDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes);
            // The length counts bytes, not characters: 6 bytes make a name of 3 units.
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (!isDotOrDotDot(name)) {
                names.push_back(toUtf8(name));
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            bytes += entry->NextEntryOffset;
        }
    }
    // The loop ends only when a call fails, so this error alone tells the end of the listing from
    // a failure.
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
        return failAt("read", shown, win32Message(error));
    }
    return names;
}

} // namespace mkc
