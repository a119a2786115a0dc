#include "platform/fs/place/place_windows.hpp"
#include "platform/fs/replace/locked_file.hpp"
#include "platform/fs/replace/native_file.hpp"
#include "platform/windows_text.hpp"

#include <algorithm>
#include <string>
#include <windows.h>

namespace mkc {
namespace {

Result<void> seekTo(HANDLE file, std::uint64_t offset, std::string_view shownPath) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        return failWithSystemError("write", shownPath, ::GetLastError());
    }
    return {};
}

} // namespace

std::string reasonFor(SystemError error) {
    return win32Message(error);
}

// Setting the end reserves the space: a full disk fails here.
Result<void> reserveSize(HANDLE file, std::uint64_t oldSize, std::uint64_t newSize,
                         std::string_view shownPath) {
    if (auto moved = seekTo(file, newSize, shownPath); !moved) {
        return moved;
    }
    if (!::SetEndOfFile(file)) {
        auto error = failWithSystemError("write", shownPath, ::GetLastError());
        if (seekTo(file, oldSize, shownPath)) {
            ::SetEndOfFile(file);
        }
        return error;
    }
    return {};
}

// Windows' writes clear nothing of the file's.
Result<ClearedByWrite> ClearedByWrite::of(HANDLE /*file*/, const NativeFileStatus& /*status*/,
                                          std::string_view /*shownPath*/) {
    return ClearedByWrite{};
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Result<void> ClearedByWrite::giveBack(HANDLE /*file*/, std::string_view /*shownPath*/) const {
    return {};
}

// NTFS and ReFS journal the rename with the directory's entry.
Result<void> syncDirectoryOf(const LockedFile& /*original*/) {
    return {};
}

// The copy is removed when its handle closes, however the run ends.
void removeLeftCopies(const LockedFile& /*original*/) {}

// The cache manager already writes behind on its own.
void startWriteback(HANDLE /*file*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {}

Result<void> syncToDisk(HANDLE file, std::string_view shownPath) {
    if (!::FlushFileBuffers(file)) {
        return failWithSystemError("write", shownPath, ::GetLastError());
    }
    return {};
}

Result<void> closeAfterWrite(Handle& file, std::string_view shownPath) {
    if (!file.close()) {
        return failWithSystemError("close", shownPath, ::GetLastError());
    }
    return {};
}

namespace {

std::wstring directoryOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

std::wstring_view lastNameOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring_view(path)
                                           : std::wstring_view(path).substr(separator + 1);
}

// Whether the file is removed when its last handle closes, the process's
// end by TerminateProcess included (the handle needs DELETE access).
bool setRemovedOnClose(HANDLE file, bool removed) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = removed ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

// A fresh file, never one that already exists, made in the held directory
// of the original. It is marked to be removed on close from the start, so
// that a run ended by TerminateProcess (taskkill /F), which no handler
// sees, leaves nothing; where the file system cannot mark it, it is an
// ordinary file, which the interruption handler removes. Shared for
// deletion, so that the handler can remove it; WRITE_DAC to give it the
// original's ACL.
Handle createFileBeside(HANDLE directory, const std::wstring& beside, std::wstring& path) {
    const std::wstring besideDirectory = directoryOf(beside);
    const unsigned long process = ::GetCurrentProcessId();
    const OpenHow create{GENERIC_WRITE | WRITE_DAC | DELETE, FILE_SHARE_DELETE, FILE_CREATE,
                         FILE_NON_DIRECTORY_FILE};
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        const std::wstring name =
            L".mkcomponent-" + std::to_wstring(process) + L"-" +
            std::to_wstring(static_cast<unsigned long long>(now.QuadPart) + attempt) + L".tmp";
        path = besideDirectory + L"\\" + name;
        Handle file = openIn(directory, name, create);
        if (file.valid()) {
            setRemovedOnClose(file.get(), true);
            ::SetLastError(ERROR_SUCCESS);
            return file;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return Handle();
}

// A holder of the original that does not share deletion fails any rename
// over it: while one is there, the copy is not let out of its removal on
// close, so that a kill during the wait still leaves nothing.
bool originalHeldAgainstDeletion(HANDLE directory, std::wstring_view name) {
    const OpenHow probe{DELETE, shareAll, FILE_OPEN,
                        FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT};
    return !openIn(directory, name, probe).valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

} // namespace

Result<std::size_t> readAt(HANDLE file, std::uint64_t offset, std::span<char> bytes,
                           std::string_view shownPath) {
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    if (!::ReadFile(file, bytes.data(), size, &got, &position)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) {
            return std::size_t{0};
        }
        return failWithSystemError("read", shownPath, ::GetLastError());
    }
    return static_cast<std::size_t>(got);
}

namespace {

SystemError writeOneAt(HANDLE file, std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        OVERLAPPED position = at(offset);
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (!::WriteFile(file, bytes.data(), size, &written, &position)) {
            return ::GetLastError();
        }
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        bytes.remove_prefix(written);
        offset += written;
    }
    return ERROR_SUCCESS;
}

} // namespace

Result<void> writeAllAt(HANDLE file, std::uint64_t offset, std::string_view head,
                        std::string_view content, std::string_view shownPath) {
    SystemError error = writeOneAt(file, offset, head);
    if (error == ERROR_SUCCESS) {
        error = writeOneAt(file, offset + head.size(), content);
    }
    if (error != ERROR_SUCCESS) {
        return failWithSystemError("write", shownPath, error);
    }
    return {};
}

// Never closed here: the rename goes through the open copy, and closing it
// would remove it.
Result<void> finishCopy(Handle& copy, const std::wstring& /*name*/, std::string_view shownPath) {
    return syncToDisk(copy.get(), shownPath);
}

Result<Handle> createCopyBeside(const LockedFile& original, std::wstring& name) {
    Handle copy = createFileBeside(original.directory(), original.target(), name);
    if (!copy.valid()) {
        const DWORD error = ::GetLastError();
        return failWithSystemError("open", shownCopyName(original, name), error);
    }
    return copy;
}

std::string shownCopyName(const LockedFile& original, const std::wstring& name) {
    return name.empty() ? toUtf8(directoryOf(original.target())) + "\\.mkcomponent-<pid>-<n>.tmp"
                        : toUtf8(name);
}

// By handle, relative to the held directory, rather than MoveFileExW by
// path; not ReplaceFileW, which can fail half-way with the original already
// renamed away, when the old content must survive every failure. The copy
// is let out of its removal on close just before each try and marked again
// after a failed one.
Result<void> renameCopyOver(HANDLE copy, std::wstring& /*name*/, const LockedFile& original) {
    const std::wstring_view name = original.name();
    const bool renamed = retryWhileHeld(HeldMeans::sharingViolationOrAccessDenied, [&] {
        if (originalHeldAgainstDeletion(original.directory(), name)) {
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        setRemovedOnClose(copy, false);
        if (renameInto(copy, original.directory(), name)) {
            return true;
        }
        const DWORD error = ::GetLastError();
        setRemovedOnClose(copy, true);
        ::SetLastError(error);
        return false;
    });
    if (!renamed) {
        return failWithSystemError("rename", original.shownPath(), ::GetLastError());
    }
    return {};
}

// A copy still open is marked for removal and closed: it is gone once
// nobody has it open any more, a scanner looking at it included. One that
// is closed already is opened again by its name in the held directory and
// marked; one that its close removed counts as removed.
Result<void> removeCopy(NativeFile& copy, const LockedFile& original, const std::wstring& name) {
    if (copy.valid() && setRemovedOnClose(copy.get(), true)) {
        copy.reset();
        return {};
    }
    copy.reset();
    const OpenHow remove{DELETE, shareAll, FILE_OPEN,
                         FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT};
    const bool removed = retryWhileHeld(HeldMeans::sharingViolationOrAccessDenied, [&] {
        const Handle file = openIn(original.directory(), lastNameOf(name), remove);
        if (!file.valid()) {
            return ::GetLastError() == ERROR_FILE_NOT_FOUND;
        }
        return setRemovedOnClose(file.get(), true);
    });
    if (!removed) {
        const DWORD error = ::GetLastError();
        return failWithSystemError("remove", shownCopyName(original, name), error);
    }
    return {};
}

// Windows has no directory that keeps its names.
bool directoryKeepsEveryName(const LockedFile& /*original*/) {
    return false;
}

// A directory the user may not add a file to, and a file still held by
// another program after the wait: either may let the file itself be
// written, which the in-place write opens again (LockedFile::letRenameOver
// closed it).
bool inPlaceWriteMayStillWork(ReplacementStep step, SystemError error) {
    constexpr SystemError diskQuotaExceeded =
        1295; // ERROR_DISK_QUOTA_EXCEEDED, not in MinGW's headers
    switch (step) {
    case ReplacementStep::createTemporary:
        return error == ERROR_ACCESS_DENIED;
    case ReplacementStep::writeTemporary:
        return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
               error == diskQuotaExceeded;
    case ReplacementStep::rename:
        return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    }
    return false;
}

} // namespace mkc
