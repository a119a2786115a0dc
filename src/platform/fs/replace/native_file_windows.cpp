#include "platform/fs/replace/locked_file.hpp"
#include "platform/fs/replace/native_file.hpp"
#include "platform/signals/signals.hpp"
#include "platform/windows_text.hpp"

#include <algorithm>
#include <string>
#include <vector>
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

namespace {

std::wstring directoryOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

// A fresh file, never one that already exists.
Handle createFileBeside(const std::wstring& beside, std::wstring& path) {
    const std::wstring directory = directoryOf(beside);
    const unsigned long process = ::GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        path = directory + L"\\.mkcomponent-" + std::to_wstring(process) + L"-" +
               std::to_wstring(static_cast<unsigned long long>(now.QuadPart) + attempt) + L".tmp";
        // Deletable while open, so that the console control handler can
        // remove it; WRITE_DAC to give it the original's ACL.
        Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid() || ::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return Handle();
}

// Another program that has the file open (an editor, an indexer, a virus
// scanner looking at a file just written) makes Windows refuse to rename
// over it or to delete it, with a sharing violation or "access denied",
// until it lets go. npm's graceful-fs retries such renames on Windows for
// that reason (polyfills.js: 10 ms more after each try, up to 100 ms); here
// for three seconds at most, so that a file held for good is soon written
// in place or reported. The interruption handler waits meanwhile.
template <typename Attempt> bool retryWhileHeld(Attempt attempt) {
    constexpr ULONGLONG patience = 3000; // milliseconds
    const ULONGLONG start = ::GetTickCount64();
    DWORD pause = 10;
    while (!attempt()) {
        const DWORD error = ::GetLastError();
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
        if (!held || ::GetTickCount64() - start >= patience) {
            ::SetLastError(error);
            return false;
        }
        ::Sleep(pause);
        pause = std::min<DWORD>(pause + 10, 100);
    }
    return true;
}

// MoveFileExW rather than ReplaceFileW: ReplaceFileW can fail half-way with
// the original already renamed away, and the old content must survive
// every failure.
bool renameOver(const std::wstring& from, const std::wstring& to) {
    return retryWhileHeld([&] {
        return ::MoveFileExW(from.c_str(), to.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
}

bool removeFile(const std::wstring& path) {
    return retryWhileHeld([&] { return ::DeleteFileW(path.c_str()) != 0; });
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
        return failAt("read", shownPath, win32Message(::GetLastError()));
    }
    return static_cast<std::size_t>(got);
}

SystemError writeAllAt(HANDLE file, std::uint64_t offset, std::string_view bytes) {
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

SystemError syncAndMaybeClose(Handle& file, bool close) {
    if (!::FlushFileBuffers(file.get())) {
        return ::GetLastError();
    }
    if (close && !file.close()) {
        return ::GetLastError();
    }
    return ERROR_SUCCESS;
}

std::optional<CopyFailure> copyContent(HANDLE from, HANDLE to, std::uint64_t toOffset,
                                       std::uint64_t size) {
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(streamChunk, size)));
    for (std::uint64_t fromOffset = 0; fromOffset < size;) {
        OVERLAPPED position = at(fromOffset);
        const auto wanted =
            static_cast<DWORD>(std::min<std::uint64_t>(chunk.size(), size - fromOffset));
        DWORD got = 0;
        if (!::ReadFile(from, chunk.data(), wanted, &got, &position)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                return std::nullopt;
            }
            return CopyFailure{::GetLastError(), true};
        }
        if (got == 0) {
            return std::nullopt; // it ended sooner
        }
        if (const SystemError error = writeAllAt(to, toOffset, std::string_view(chunk.data(), got));
            error != ERROR_SUCCESS) {
            return CopyFailure{error, false};
        }
        fromOffset += got;
        toOffset += got;
    }
    return std::nullopt;
}

NativeFile createCopyBeside(const LockedFile& original, std::wstring& name, bool& named) {
    named = true;
    return createFileBeside(original.target(), name);
}

std::string shownCopyName(const LockedFile& original, const std::wstring& name) {
    return name.empty() ? toUtf8(directoryOf(original.target())) + "\\.mkcomponent-<pid>-<n>.tmp"
                        : toUtf8(name);
}

void guardCopy(const LockedFile& /*original*/, const std::wstring& name) {
    guardTemporaryFile(name.c_str());
}

bool renameCopyOver(HANDLE /*copy*/, std::wstring& name, bool& /*named*/,
                    const LockedFile& original) {
    return renameOver(name, original.target());
}

bool removeCopy(const LockedFile& /*original*/, const std::wstring& name) {
    return removeFile(name);
}

std::string shownFormOf(const std::wstring& path) {
    return toUtf8(path);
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
