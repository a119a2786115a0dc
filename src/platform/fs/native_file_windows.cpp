#include "platform/fs/native_file.hpp"
#include "platform/windows_text.hpp"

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

// MoveFileExW rather than ReplaceFileW: ReplaceFileW can fail half-way with
// the original already renamed away, and the old content must survive
// every failure.
bool renameOver(const std::wstring& from, const std::wstring& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string shownFormOf(const std::wstring& path) {
    return toUtf8(path);
}

// Windows has no directory that keeps its names.
bool directoryKeepsEveryName(const std::wstring& /*beside*/) {
    return false;
}

bool removeFile(const std::wstring& path) {
    return ::DeleteFileW(path.c_str()) != 0;
}

// The original is closed for the rename (LockedFile::letRenameOver), so no
// failed rename can be followed by an in-place write.
bool inPlaceWriteMayStillWork(ReplacementStep step, SystemError error) {
    return step == ReplacementStep::createTemporary && error == ERROR_ACCESS_DENIED;
}

} // namespace mkc
