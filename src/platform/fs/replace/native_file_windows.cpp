#include "platform/fs/place/place_windows.hpp"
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
        return failAt("write", shownPath, win32Message(::GetLastError()));
    }
    return {};
}

} // namespace

SystemError lastSystemError() {
    return ::GetLastError();
}

std::string reasonFor(SystemError error) {
    return win32Message(error);
}

Result<void> writeBothAt(HANDLE file, std::uint64_t offset, std::string_view head,
                         std::string_view content, std::string_view shownPath) {
    if (auto moved = seekTo(file, offset, shownPath); !moved) {
        return moved;
    }
    if (auto written = writeAll(file, head, shownPath); !written) {
        return written;
    }
    return writeAll(file, content, shownPath);
}

// Setting the end reserves the space: a full disk fails here.
Result<void> reserveSize(HANDLE file, std::uint64_t oldSize, std::uint64_t newSize,
                         std::string_view shownPath) {
    if (auto moved = seekTo(file, newSize, shownPath); !moved) {
        return moved;
    }
    if (!::SetEndOfFile(file)) {
        auto error = failAt("write", shownPath, win32Message(::GetLastError()));
        if (seekTo(file, oldSize, shownPath)) {
            ::SetEndOfFile(file);
        }
        return error;
    }
    return {};
}

Result<void> syncToDisk(HANDLE file, std::string_view shownPath) {
    if (!::FlushFileBuffers(file)) {
        return failAt("write", shownPath, win32Message(::GetLastError()));
    }
    return {};
}

Result<void> closeAfterWrite(Handle& file, std::string_view shownPath) {
    if (!file.close()) {
        return failAt("close", shownPath, win32Message(::GetLastError()));
    }
    return {};
}

std::wstring directoryOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

namespace {

// Whether the file is removed when its last handle closes, the process's
// end by TerminateProcess included (the handle needs DELETE access).
bool setRemovedOnClose(HANDLE file, bool removed) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = removed ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

std::wstring_view lastNameOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring_view(path)
                                           : std::wstring_view(path).substr(separator + 1);
}

// A holder of the original that does not share deletion fails any rename
// over it: while one is there, the copy is not let out of its removal on
// close, so that a kill during the wait still leaves nothing.
bool originalHeldAgainstDeletion(HANDLE directory, std::wstring_view name) {
    const OpenHow probe{DELETE, shareAll, FILE_OPEN,
                        FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT};
    return !openIn(directory, name, probe).valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

} // namespace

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

// The rename goes through the open copy, and closing it would remove it.
Result<void> finishCopy(Handle& /*copy*/, std::string_view /*shownPath*/) {
    return {};
}

// By handle, relative to the held directory, rather than MoveFileExW by
// path; not ReplaceFileW, which can fail half-way with the original already
// renamed away, when the old content must survive every failure. The copy
// is let out of its removal on close just before each try and marked again
// after a failed one.
bool renameOver(Handle& copy, HANDLE directory, const std::wstring& /*from*/,
                const std::wstring& to) {
    const std::wstring_view name = lastNameOf(to);
    const bool renamed = retryWhileHeld(HeldMeans::sharingViolationOrAccessDenied, [&] {
        if (originalHeldAgainstDeletion(directory, name)) {
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        setRemovedOnClose(copy.get(), false);
        if (renameInto(copy.get(), directory, name)) {
            return true;
        }
        const DWORD error = ::GetLastError();
        setRemovedOnClose(copy.get(), true);
        ::SetLastError(error);
        return false;
    });
    if (renamed) {
        copy.reset();
    }
    return renamed;
}

std::string shownFormOf(const std::wstring& path) {
    return toUtf8(path);
}

std::string shownBeside(std::string_view /*shown*/, const std::wstring& path) {
    return shownFormOf(path);
}

// Windows has no directory that keeps its names.
bool directoryKeepsEveryName(const std::wstring& /*beside*/) {
    return false;
}

// Marked for removal and closed; by name where it cannot be marked.
bool removeCopy(Handle& copy, const std::wstring& path) {
    if (copy.valid() && setRemovedOnClose(copy.get(), true)) {
        copy.reset();
        return true;
    }
    copy.reset();
    return retryWhileHeld(HeldMeans::sharingViolationOrAccessDenied,
                          [&] { return ::DeleteFileW(path.c_str()) != 0; });
}

// A directory the user may not add a file to, and a file still held by
// another program after the wait: either may let the file itself be
// written, which the in-place write opens again (LockedFile::letRenameOver
// closed it).
bool inPlaceWriteMayStillWork(ReplacementStep step, SystemError error) {
    switch (step) {
    case ReplacementStep::createTemporary:
        return error == ERROR_ACCESS_DENIED;
    case ReplacementStep::rename:
        return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    }
    return false;
}

} // namespace mkc
