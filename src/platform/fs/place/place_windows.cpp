#include "platform/fs/place/place_windows.hpp"

#include "platform/fs/names/path_parts.hpp"
#include "platform/fs/names/path_syntax.hpp"
#include "platform/windows_text.hpp"

#include <span>
#include <vector>
#include <winternl.h>

extern "C" {
NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID information,
                                    ULONG length, FILE_INFORMATION_CLASS informationClass);
ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);
}

namespace mkc {
namespace {

// A held directory shares reading, writing and traversal, never deletion,
// so that nobody can rename, remove or replace it while the run holds it.
constexpr DWORD shareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK directoryAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr OpenHow enterDirectory{directoryAccess, shareAllButDelete, FILE_OPEN,
                                 FILE_DIRECTORY_FILE};

// FILE_RENAME_INFORMATION, which the MinGW headers leave out.
struct RenameInformation {
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength; // in bytes
    WCHAR fileName[1];
};
constexpr auto fileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);

constexpr bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The names a relative open takes one after another, joined by '\', which
// is the only separator below a root directory handle.
std::wstring joined(std::span<const std::wstring_view> parts) {
    std::wstring path;
    for (const std::wstring_view part : parts) {
        if (!path.empty()) {
            path.push_back(L'\\');
        }
        path.append(part);
    }
    return path;
}

// The directory that the paths formed below a typed directory name
// (joinPath): the typed one with a separator after it, but for a drive
// alone ("Q:"), which names that drive's current directory, as "Q:card"
// does, and is opened as "Q:.".
std::wstring openablePathOf(std::string_view typed) {
    std::wstring path = toUtf16(typed);
    if (const PathRoot root = windowsRootOf(path);
        root.kind == RootKind::driveRelative && root.length == path.size()) {
        return path.append(L".");
    }
    if (path.empty() || !isSeparator(path.back())) {
        path.push_back(L'\\');
    }
    return path;
}

// A directory that is missing, or a file where one should be, makes the
// path as formed one whose path is not found, as the system says of it.
DWORD asPathError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_DIRECTORY ? ERROR_PATH_NOT_FOUND : error;
}

std::unexpected<Error> failOnPath(std::string_view operation, std::string_view shown) {
    return failAt(operation, shown, win32Message(asPathError(::GetLastError())));
}

Handle openDirectoryByPath(const std::wstring& path) {
    Handle directory(::CreateFileW(path.c_str(), directoryAccess, shareAllButDelete, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (directory.valid() && ::GetFileInformationByHandle(directory.get(), &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetLastError(ERROR_DIRECTORY);
        return Handle();
    }
    return directory;
}

Handle duplicate(const Handle& directory) {
    Handle copy;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, directory.get(), self, copy.out(), 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        copy.release();
    }
    return copy;
}

// The directory that `parts` lead to from `from`, held; `from` itself again
// for no parts.
Handle enter(const Handle& from, std::span<const std::wstring_view> parts) {
    return parts.empty() ? duplicate(from) : openIn(from.get(), joined(parts), enterDirectory);
}

} // namespace

Handle openIn(HANDLE directory, std::wstring_view name, const OpenHow& how) {
    UNICODE_STRING text{};
    // Read by NtCreateFile alone, before this returns, so a caller's
    // temporary outlives it.
    // cppcheck-suppress danglingTemporaryLifetime
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, directory, nullptr);
    IO_STATUS_BLOCK status{};
    Handle file;
    const NTSTATUS opened = ::NtCreateFile(
        file.out(), how.access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
        how.sharing, how.disposition, how.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(opened)) {
        file.release(); // nothing was opened
        ::SetLastError(::RtlNtStatusToDosError(opened));
        return Handle();
    }
    return file;
}

bool renameInto(HANDLE file, HANDLE directory, std::wstring_view name) {
    const std::size_t size = offsetof(RenameInformation, fileName) + name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(size + sizeof(wchar_t));
    auto* information = reinterpret_cast<RenameInformation*>(buffer.data());
    information->replaceIfExists = TRUE;
    information->rootDirectory = directory;
    information->fileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), information->fileName);
    IO_STATUS_BLOCK status{};
    const NTSTATUS renamed = ::NtSetInformationFile(
        file, &status, information, static_cast<ULONG>(size), fileRenameInformation);
    if (!NT_SUCCESS(renamed)) {
        ::SetLastError(::RtlNtStatusToDosError(renamed));
        return false;
    }
    return true;
}

// Held without delete sharing from here on, for as long as the run keeps
// this handle or a Place made from it; a program that has it open for
// deletion (a rename under way) is waited for.
Result<NativeDirectory> openTypedDirectory(std::string_view typed, std::string_view operation,
                                           std::string_view shown) {
    Handle directory;
    retryWhileHeld(HeldMeans::sharingViolation, [&] {
        directory = openDirectoryByPath(openablePathOf(typed));
        return directory.valid();
    });
    if (!directory.valid()) {
        return failOnPath(operation, shown);
    }
    return directory;
}

// The system follows the path (place.hpp): the levels before the last are
// opened relative to `from` and held, and the last is the Place's name.
Result<Place> placeBelow(const NativeDirectory& from, std::string_view relative, LastLink /*last*/,
                         std::string_view operation, std::string_view shown) {
    const std::wstring wide = toUtf16(relative);
    const std::vector<std::wstring_view> parts = pathParts(std::wstring_view(wide));
    const std::span<const std::wstring_view> above(parts.data(),
                                                   parts.empty() ? 0 : parts.size() - 1);
    Handle directory = enter(from, above);
    if (!directory.valid()) {
        return failOnPath(operation, shown);
    }
    const std::wstring name = parts.empty() ? std::wstring() : std::wstring(parts.back());
    return Place{std::move(directory), name, std::string(shown)};
}

Result<NativeDirectory> directoryBelow(const NativeDirectory& from, std::string_view relative,
                                       std::string_view operation, std::string_view shown) {
    const std::wstring wide = toUtf16(relative);
    Handle directory = enter(from, pathParts(std::wstring_view(wide)));
    if (!directory.valid()) {
        return failOnPath(operation, shown);
    }
    return directory;
}

Result<NativeDirectory> directoryAt(const Place& place, std::string_view operation,
                                    std::string_view shown) {
    Handle directory = openIn(place.directory.get(), place.name, enterDirectory);
    if (!directory.valid()) {
        return failOnPath(operation, shown);
    }
    return directory;
}

Result<Place> placeOfFullPath(const std::wstring& fullPath, std::string_view shown) {
    std::size_t separator = fullPath.size();
    while (separator > 0 && !isSeparator(fullPath[separator - 1])) {
        --separator;
    }
    Handle directory = openDirectoryByPath(fullPath.substr(0, separator));
    if (!directory.valid()) {
        return failOnPath("open", shown);
    }
    return Place{std::move(directory), fullPath.substr(separator), std::string(shown)};
}

} // namespace mkc
