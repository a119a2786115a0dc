#include "platform/byte_io.hpp"
#include "platform/fs.hpp"
#include "platform/windows_handle.hpp"
#include "platform/windows_text.hpp"

#include <string>
#include <windows.h>

namespace mkc {
namespace {

std::unexpected<Error> failWithLastError(std::string_view operation, std::string_view path) {
    return failAt(operation, path, win32Message(::GetLastError()));
}

// Other programs (an editor, a file watcher, a virus scanner) may hold the
// files open; sharing everything keeps the run from failing on them.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// As on POSIX, the close of a written file is part of the write.
Result<void> closeAfterWrite(Handle& file, std::string_view path) {
    if (!file.close()) {
        return failWithLastError("close", path);
    }
    return {};
}

struct WriteTarget {
    std::wstring path; // as the system names it ("\\?\C:\...")
    DWORD attributes;
};

// The file a write to `path` would change, through any symlinks; replacing
// that name keeps a link a link. It is opened for writing, so a file whose
// ACL refuses writing stays as refused as an in-place write would be.
Result<WriteTarget> resolveWriteTarget(const std::wstring& path, std::string_view shownPath) {
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, shareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &information)) {
        return failWithLastError("open", shownPath);
    }
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file.get(), target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return failWithLastError("open", shownPath);
        }
        if (length < target.size()) {
            target.resize(length);
            return WriteTarget{std::move(target), information.dwFileAttributes};
        }
        target.resize(length); // too small: `length` counts the terminator
    }
}

std::wstring parentDirectoryOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

// A fresh file beside the target, never one that already exists.
HANDLE createTemporaryFile(const std::wstring& directory, std::wstring& name) {
    const unsigned long process = ::GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        name = directory + L"\\.mkcomponent-" + std::to_wstring(process) + L"-" +
               std::to_wstring(static_cast<unsigned long long>(now.QuadPart) + attempt) + L".tmp";
        const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

} // namespace

PathState queryPath(std::string_view path) {
    if (::GetFileAttributesW(toUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return PathState::present;
    }
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
        return PathState::missing;
    default:
        return PathState::unknown;
    }
}

// The directory gets the default security of its parent: Windows has no
// mode bits to give it.
Result<void> makeDirectory(std::string_view path) {
    if (!::CreateDirectoryW(toUtf16(path).c_str(), nullptr)) {
        return failWithLastError("mkdir", path);
    }
    return {};
}

Result<void> writeWholeFile(std::string_view path, std::string_view bytes) {
    Handle file(::CreateFileW(toUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE, shareAll,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return failWithLastError("open", path);
    }
    if (auto written = writeAll(file.get(), bytes, path); !written) {
        return written;
    }
    return closeAfterWrite(file, path);
}

Result<std::string> readWholeFile(std::string_view path, std::size_t spareCapacity) {
    Handle file(::CreateFileW(toUtf16(path).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return failWithLastError("open", path);
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) {
        return failWithLastError("read", path);
    }
    // As on POSIX: sized once, and grown if the file grows meanwhile.
    std::string content;
    if (auto read = readToEnd(file.get(), content,
                              static_cast<std::size_t>(size.QuadPart) + spareCapacity, path);
        !read) {
        return std::unexpected(read.error());
    }
    return content;
}

Result<void> replaceWholeFile(std::string_view path, std::string_view bytes) {
    auto target = resolveWriteTarget(toUtf16(path), path);
    if (!target) {
        return std::unexpected(target.error());
    }
    // A rename needs only the directory to be writable. The read-only
    // attribute is checked as well as the open for writing: Wine running as
    // root would otherwise let a read-only file be replaced.
    const DWORD attributes = target->attributes;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return failAt("open", path, win32Message(ERROR_ACCESS_DENIED));
    }

    std::wstring temporary;
    Handle file(createTemporaryFile(parentDirectoryOf(target->path), temporary));
    if (!file.valid()) {
        return failWithLastError("open", path);
    }
    auto discard = [&](std::unexpected<Error> error) {
        file.close();
        ::DeleteFileW(temporary.c_str());
        return error;
    };
    if (auto written = writeAll(file.get(), bytes, path); !written) {
        return discard(std::unexpected(written.error()));
    }
    if (!::FlushFileBuffers(file.get())) {
        return discard(failWithLastError("write", path));
    }
    if (!file.close()) {
        return discard(failWithLastError("close", path));
    }
    // The attributes a user set (hidden, not indexed, ...) stay with the
    // file, as its mode does on POSIX.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if ((attributes & kept) != 0 && !::SetFileAttributesW(temporary.c_str(), attributes & kept)) {
        return discard(failWithLastError("write", path));
    }
    // MoveFileExW rather than ReplaceFileW: ReplaceFileW can fail half-way
    // with the original already renamed away, and the old content must
    // survive every failure.
    if (!::MoveFileExW(temporary.c_str(), target->path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return discard(failWithLastError("rename", path));
    }
    return {};
}

} // namespace mkc
