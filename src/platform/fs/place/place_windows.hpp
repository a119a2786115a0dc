// Windows: the directories a run writes in, held open (place.hpp), and the
// opens, makes and renames done relative to them (NtCreateFile and
// NtSetInformationFile with a root directory handle, as Go's os.Root does
// on Windows). A directory held without delete sharing cannot be renamed,
// removed or replaced while the run holds it, so what was checked there is
// where the run writes.
#pragma once

#include "error.hpp"
#include "platform/fs/place/place.hpp"
#include "platform/native_types.hpp"
#include "platform/windows_handle.hpp"

#include <string_view>
#include <windows.h>

namespace mkc {

// The directory that the file at `fullPath` (a path the system gave, such
// as a final path) is in, opened by that path and held, and the file's name
// in it.
Result<Place> placeOfFullPath(const std::wstring& fullPath, std::string_view shown);

// How an entry of a held directory is opened (NtCreateFile's terms).
struct OpenHow {
    ACCESS_MASK access = 0;
    ULONG sharing = 0;
    ULONG disposition = 0; // FILE_OPEN, FILE_CREATE, FILE_OVERWRITE_IF, ...
    ULONG options = 0;     // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, ...
};

// Opens `name` (one or more levels joined by '\') in `directory`. Invalid on
// failure, with the Win32 reason in GetLastError().
Handle openIn(HANDLE directory, std::wstring_view name, const OpenHow& how);

// Renames the open `file` (opened with DELETE access) to `name` in
// `directory`, over a file of that name. False on failure, with the Win32
// reason in GetLastError().
bool renameInto(HANDLE file, HANDLE directory, std::wstring_view name);

// Another program that has the file open (an editor, an indexer, a virus
// scanner looking at a file just written, a backup reading it without
// sharing writing) makes Windows refuse an open, a rename over it or its
// removal until it lets go. npm's graceful-fs retries such renames on
// Windows for that reason (polyfills.js: 10 ms more after each try, up to
// 100 ms); here for three seconds at most, so that a file held for good is
// soon written in place or reported. "Access denied" counts as held for a
// rename or a removal (an open file refuses both so), not for an open,
// where it is the file's own answer.
enum class HeldMeans { sharingViolation, sharingViolationOrAccessDenied };

template <typename Attempt> bool retryWhileHeld(HeldMeans held, Attempt attempt) {
    constexpr ULONGLONG patience = 3000; // milliseconds
    const ULONGLONG start = ::GetTickCount64();
    DWORD pause = 10;
    while (!attempt()) {
        const DWORD error = ::GetLastError();
        const bool isHeld =
            error == ERROR_SHARING_VIOLATION ||
            (held == HeldMeans::sharingViolationOrAccessDenied && error == ERROR_ACCESS_DENIED);
        if (!isHeld || ::GetTickCount64() - start >= patience) {
            ::SetLastError(error);
            return false;
        }
        ::Sleep(pause);
        pause = pause + 10 < 100 ? pause + 10 : 100;
    }
    return true;
}

} // namespace mkc
