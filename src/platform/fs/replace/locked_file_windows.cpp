#include "platform/fs/replace/locked_file.hpp"
#include "platform/windows_handle.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

namespace mkc {
namespace {

std::unexpected<Error> failWithLastError(std::string_view operation, std::string_view shownPath) {
    return failAt(operation, shownPath, win32Message(::GetLastError()));
}

// A path the system writes into a buffer (textFromSystem).
template <typename Fill>
Result<std::wstring> pathFromSystem(Fill fill, std::string_view shownPath) {
    auto path = textFromSystem(fill);
    if (!path) {
        return failWithLastError("open", shownPath);
    }
    return std::move(*path);
}

// The name of the file the handle is open on, through any symlinks;
// replacing that name keeps a link a link.
Result<std::wstring> finalPathOf(HANDLE file, std::string_view shownPath) {
    return pathFromSystem(
        [file](wchar_t* buffer, DWORD size) {
            return ::GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED);
        },
        shownPath);
}

// The absolute form of the path, found without opening anything.
Result<std::wstring> fullPathOf(const std::wstring& path, std::string_view shownPath) {
    return pathFromSystem(
        [&path](wchar_t* buffer, DWORD size) {
            return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr);
        },
        shownPath);
}

// Opened for reading and writing where allowed, so that an in-place write
// needs no second open; for reading alone where the file refuses writing,
// which only matters once a write is needed.
Handle openForUpdate(const std::wstring& path, SystemError& writeError) {
    writeError = ERROR_SUCCESS;
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && ::GetLastError() == ERROR_ACCESS_DENIED) {
        writeError = ERROR_ACCESS_DENIED;
        file = Handle(::CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    return file;
}

} // namespace

// The path is followed as the system follows it (place/place.hpp); the
// lock is named after the full path that target_ holds until the file is
// open.
Result<void> LockedFile::lockAndOpen(const Place& /*place*/) {
    auto lock = FileLock::beforeOpening(target_, shownPath_);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    lock_ = std::move(*lock);
    file_ = openForUpdate(toUtf16(shownPath_), writeError_);
    if (!file_.valid()) {
        return failWithLastError("open", shownPath_);
    }
    return FileLock::onceOpen(file_.get(), shownPath_);
}

Result<LockedFile> LockedFile::open(const Place& place) {
    const std::string_view path = place.shown;
    const std::wstring name = toUtf16(path);
    // The lock is taken before the file is opened; a file replaced between
    // the open and the check (by another program) sends the run round again.
    auto fullPath = fullPathOf(name, path);
    if (!fullPath) {
        return std::unexpected(fullPath.error());
    }
    for (;;) {
        LockedFile locked;
        locked.shownPath_ = path;
        locked.target_ = *fullPath;
        if (auto opened = locked.lockAndOpen(place); !opened) {
            return std::unexpected(opened.error());
        }
        // Only a file on a disk: a pipe or a device could block the read or
        // feed it without end.
        if (::GetFileType(locked.file_.get()) != FILE_TYPE_DISK) {
            return failAt("read", path, "Not a regular file");
        }
        if (!::GetFileInformationByHandle(locked.file_.get(), &locked.status_)) {
            return failWithLastError("read", path);
        }
        // Wine running as root would let a read-only file be written.
        if ((locked.status_.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            locked.writeError_ = ERROR_ACCESS_DENIED;
        }
        auto now = identityAt(path);
        if (!now) {
            return std::unexpected(now.error());
        }
        if (*now == identityIn(locked.status_)) {
            auto target = finalPathOf(locked.file_.get(), path);
            if (!target) {
                return std::unexpected(target.error());
            }
            locked.target_ = std::move(*target);
            return locked;
        }
    }
}

std::uint64_t LockedFile::size() const {
    return (static_cast<std::uint64_t>(status_.nFileSizeHigh) << 32U) | status_.nFileSizeLow;
}

bool LockedFile::hasOtherLinks() const {
    return status_.nNumberOfLinks > 1;
}

// Windows refuses to rename over a file that any process has open; the lock
// is a mutex apart from the file and stays held.
void LockedFile::letRenameOver() {
    file_.reset();
}

// The lock was held throughout, so only another program can have replaced
// the file meanwhile; its new file is not written over with what was read
// from the old one.
Result<void> LockedFile::openAgainIfLetGo() {
    if (file_.valid()) {
        return {};
    }
    file_ = openForUpdate(target_, writeError_);
    BY_HANDLE_FILE_INFORMATION now{};
    if (!file_.valid() || !::GetFileInformationByHandle(file_.get(), &now)) {
        return failWithLastError("open", shownPath_);
    }
    if (auto writable = requireWritable(); !writable) {
        return writable;
    }
    if (identityIn(now) != identityIn(status_)) {
        return failAt("write", shownPath_, "replaced by another program meanwhile");
    }
    return {};
}

} // namespace mkc
