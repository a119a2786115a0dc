#include "platform/fs/place/place_windows.hpp"

#include "platform/windows_text.hpp"

#include <optional>
#include <vector>
#include <winternl.h>

extern "C" {
NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID information,
                                    ULONG length, FILE_INFORMATION_CLASS informationClass);
ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);
}

namespace mkc {
namespace {

// Reading, writing and traversal may be shared; deletion never, so that the
// directory keeps its name and place while it is held.
constexpr DWORD shareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK directoryAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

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

// The directories held for the run: the typed target directory (`below`
// empty) and those below it that files are written in, each opened once.
// They stay open until the process ends, which closes them.
struct HeldDirectory {
    std::wstring typed;
    std::wstring below;
    Handle handle;
};

std::vector<HeldDirectory>& heldDirectories() {
    static std::vector<HeldDirectory> held;
    return held;
}

HANDLE findHeld(const std::wstring& typed, std::wstring_view below) {
    for (const HeldDirectory& directory : heldDirectories()) {
        if (directory.typed == typed && directory.below == below) {
            return directory.handle.get();
        }
    }
    return nullptr;
}

HANDLE keepHeld(const std::wstring& typed, std::wstring_view below, Handle handle) {
    heldDirectories().push_back(HeldDirectory{typed, std::wstring(below), std::move(handle)});
    return heldDirectories().back().handle.get();
}

// The paths formed below a directory join it and a name with "/": the
// directory that every such path names is the typed one with a separator
// after it ("C:" + "/" is the drive's root, "" + "/" the current drive's).
std::wstring openablePathOf(const std::wstring& typed) {
    if (!typed.empty() && isSeparator(typed.back())) {
        return typed;
    }
    return typed + L'\\';
}

// A directory that is missing, or a file where one should be, makes the
// path as formed one whose path is not found, as the system says of it.
DWORD asPathError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_DIRECTORY ? ERROR_PATH_NOT_FOUND : error;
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

HANDLE heldTarget(const std::wstring& typed) {
    if (HANDLE held = findHeld(typed, L"")) {
        return held;
    }
    Handle directory = openDirectoryByPath(openablePathOf(typed));
    return directory.valid() ? keepHeld(typed, L"", std::move(directory)) : nullptr;
}

HANDLE heldBelow(const std::wstring& typed, HANDLE target, std::wstring_view below) {
    if (HANDLE held = findHeld(typed, below)) {
        return held;
    }
    Handle directory = openIn(
        target, below, OpenHow{directoryAccess, shareAllButDelete, FILE_OPEN, FILE_DIRECTORY_FILE});
    return directory.valid() ? keepHeld(typed, below, std::move(directory)) : nullptr;
}

// The levels of `path` after `typed`, which it begins with, joined by '\'
// and without empty or "." levels; nullopt when `path` is not formed so.
std::optional<std::wstring> levelsBelow(const std::wstring& path, const std::wstring& typed) {
    if (!path.starts_with(typed) || path.size() == typed.size()) {
        return std::nullopt;
    }
    if (!typed.empty() && !isSeparator(typed.back()) && !isSeparator(path[typed.size()])) {
        return std::nullopt;
    }
    if (typed.empty() && !isSeparator(path.front())) {
        return std::nullopt;
    }
    std::wstring levels;
    std::size_t start = typed.size();
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) {
            ++end;
        }
        const std::wstring_view level(path.data() + start, end - start);
        if (!level.empty() && level != L".") {
            if (!levels.empty()) {
                levels.push_back(L'\\');
            }
            levels.append(level);
        }
        start = end + 1;
    }
    return levels;
}

// The directory part and the last name of '\'-joined levels.
std::pair<std::wstring_view, std::wstring_view> splitLast(std::wstring_view levels) {
    const std::size_t separator = levels.rfind(L'\\');
    if (separator == std::wstring_view::npos) {
        return {std::wstring_view(), levels};
    }
    return {levels.substr(0, separator), levels.substr(separator + 1)};
}

Handle duplicate(HANDLE handle) {
    Handle copy;
    const HANDLE self = ::GetCurrentProcess();
    ::DuplicateHandle(self, handle, self, copy.out(), 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
}

Result<Place> placeByOwnDirectory(const std::wstring& path, std::string_view shown,
                                  std::string_view operation) {
    std::size_t separator = path.size();
    while (separator > 0 && !isSeparator(path[separator - 1])) {
        --separator;
    }
    const std::wstring directoryPath =
        separator == 0 ? std::wstring(L".") : path.substr(0, separator);
    Handle directory = openDirectoryByPath(directoryPath);
    if (!directory.valid()) {
        return failAt(operation, shown, win32Message(asPathError(::GetLastError())));
    }
    return Place{std::move(directory), path.substr(separator), std::string(shown)};
}

} // namespace

Handle openIn(HANDLE directory, std::wstring_view name, const OpenHow& how) {
    UNICODE_STRING text{};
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
        file.release();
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

Result<Place> placeOf(std::string_view path, std::string_view typedDirectory,
                      std::string_view operation) {
    const std::wstring wide = toUtf16(path);
    const std::wstring typed = toUtf16(typedDirectory);
    const std::optional<std::wstring> levels = levelsBelow(wide, typed);
    if (!levels || levels->empty()) {
        return placeByOwnDirectory(wide, path, operation);
    }
    HANDLE directory = heldTarget(typed);
    const auto [below, name] = splitLast(*levels);
    if (directory != nullptr && !below.empty()) {
        directory = heldBelow(typed, directory, below);
    }
    Handle held = directory != nullptr ? duplicate(directory) : Handle();
    if (!held.valid()) {
        return failAt(operation, path, win32Message(asPathError(::GetLastError())));
    }
    return Place{std::move(held), std::wstring(name), std::string(path)};
}

Result<Place> placeOfFullPath(const std::wstring& fullPath, std::string_view shown) {
    return placeByOwnDirectory(fullPath, shown, "open");
}

} // namespace mkc
