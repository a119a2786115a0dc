#include "platform/fs/place/place_windows.hpp"
#include "platform/fs/replace/locked_file.hpp"
#include "platform/windows_buffer.hpp"
#include "platform/windows_handle.hpp"
#include "platform/windows_text.hpp"

#include <optional>
#include <windows.h>

namespace mkc {
namespace {

std::unexpected<Error> failWithLastError(std::string_view operation, std::string_view shownPath) {
    return failWithSystemError(operation, shownPath, ::GetLastError());
}

// The file's name on its volume ("\\dir\\index.ts") after the root of the
// volume that `fullPath` lies on, as "\\\\?\\C:\\dir\\index.ts"; nothing
// when the file is on another volume (a symlink led there) or a call
// fails. Wine's GetFinalPathNameByHandleW reads the name into a buffer of
// its own of MAX_PATH units and fails with ERROR_MORE_DATA past it,
// whatever buffer it is given; this asks for the same name without it.
std::optional<std::wstring> nameOnVolumeOf(HANDLE file, const std::wstring& fullPath) {
    std::wstring root(fullPath.size() + 2, L'\0');
    if (!::GetVolumePathNameW(fullPath.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        return std::nullopt;
    }
    root.resize(root.find(L'\0'));
    DWORD rootSerial = 0;
    BY_HANDLE_FILE_INFORMATION status{};
    if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, &rootSerial, nullptr, nullptr, nullptr,
                                 0) ||
        !::GetFileInformationByHandle(file, &status) || status.dwVolumeSerialNumber != rootSerial) {
        return std::nullopt;
    }
    // FILE_NAME_INFO, then room for the longest name a path can have.
    std::wstring storage(sizeof(FILE_NAME_INFO) / sizeof(wchar_t) + 32768, L'\0');
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(storage.data());
    if (!::GetFileInformationByHandleEx(file, FileNameInfo, info,
                                        static_cast<DWORD>(storage.size() * sizeof(wchar_t)))) {
        return std::nullopt;
    }
    const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) {
        root.pop_back();
    }
    std::wstring path = root.starts_with(L"\\\\?\\") ? root : L"\\\\?\\" + root;
    return path.append(name);
}

// The name of the file the handle is open on, through any symlinks;
// replacing that name keeps a link a link.
Result<std::wstring> finalPathOf(HANDLE file, std::string_view shownPath) {
    auto path = stringFromSystem([file](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED);
    });
    if (path) {
        return std::move(*path);
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_MORE_DATA) {
        const std::wstring typed = toUtf16(shownPath);
        const auto fullPath = stringFromSystem([&typed](wchar_t* buffer, DWORD size) {
            return ::GetFullPathNameW(typed.c_str(), size, buffer, nullptr);
        });
        if (auto named = fullPath ? nameOnVolumeOf(file, *fullPath) : std::nullopt) {
            return std::move(*named);
        }
    }
    return failWithSystemError("open", shownPath, error);
}

// The place of the file's own name, through any symlinks, whose full path
// goes to `target`.
Result<Place> ownPlaceOf(HANDLE file, std::string_view shownPath, std::wstring& target) {
    auto path = finalPathOf(file, shownPath);
    if (!path) {
        return std::unexpected(path.error());
    }
    target = std::move(*path);
    return placeOfFullPath(target, shownPath);
}

// Opened for reading and writing where allowed, so that an in-place write
// needs no second open; for reading alone where the file refuses writing,
// which only matters once a write is needed. A holder that shares no
// writing is waited for, as for a rename.
Handle openForUpdate(HANDLE directory, std::wstring_view name, SystemError& writeError) {
    const auto openWith = [&](ACCESS_MASK access) {
        Handle file;
        retryWhileHeld(HeldMeans::sharingViolation, [&] {
            file = openIn(directory, name,
                          OpenHow{access, shareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE});
            return file.valid();
        });
        return file;
    };
    writeError = ERROR_SUCCESS;
    Handle file = openWith(GENERIC_READ | GENERIC_WRITE);
    if (!file.valid() && ::GetLastError() == ERROR_ACCESS_DENIED) {
        writeError = ERROR_ACCESS_DENIED;
        file = openWith(GENERIC_READ);
    }
    return file;
}

// The file that has the name in the directory now.
std::optional<FileIdentity> identityNow(HANDLE directory, std::wstring_view name) {
    return identityOf(
        openIn(directory, name, OpenHow{FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN, 0}));
}

std::wstring_view lastNameOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return std::wstring_view(path).substr(separator == std::wstring::npos ? 0 : separator + 1);
}

// How often the file may be found replaced between its open and the check
// before the run gives up: a file system whose identities change from one
// query to the next would send it round for ever.
constexpr int triesAtMost = 5;

// How often the run goes round again because the file was replaced while it
// waited for the file's lock. Where another run had that lock too, each
// such round is a turn another run completed, and a queue of runs takes as
// many; where none had, it is a file system whose identities change from
// one look to the next, which no number of rounds mends.
constexpr int turnsWaitedFor = 1000;
constexpr int changesWithoutATurn = 4;

} // namespace

// The file is opened in the Place's held directory, and the lock is named
// after the file that its name led to: no path is resolved again.
Result<void> LockedFile::lockAndOpen(const Place& place, const LockWaitNotice& notice) {
    auto lock = FileLock::beforeOpening(place.directory.get(), place.name, shownPath_, notice);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    lock_ = std::move(*lock);
    file_ = openForUpdate(place.directory.get(), place.name, writeError_);
    if (!file_.valid()) {
        return failWithLastError("open", shownPath_);
    }
    return FileLock::onceOpen(file_.get(), shownPath_, notice);
}

// The file's own directory, through any symlinks, is held, so that a
// replaced symlink stays a link; it must still hold the file that was
// opened.
Result<bool> LockedFile::readStatusOfTheFileThere(const Place& place) {
    // Only a file on a disk: a pipe or a device could block the read or
    // feed it without end.
    if (::GetFileType(file_.get()) != FILE_TYPE_DISK) {
        return failAt("read", shownPath_, "Not a regular file");
    }
    if (!::GetFileInformationByHandle(file_.get(), &status_)) {
        return failWithLastError("read", shownPath_);
    }
    // Wine running as root would let a read-only file be written.
    if ((status_.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        writeError_ = ERROR_ACCESS_DENIED;
    }
    const auto now = identityNow(place.directory.get(), place.name);
    if (!now) {
        return failWithLastError("open", shownPath_);
    }
    if (*now != identityIn(status_)) {
        return false;
    }
    auto own = ownPlaceOf(file_.get(), shownPath_, target_);
    if (!own) {
        return std::unexpected(own.error());
    }
    ownDirectory_ = std::move(own->directory);
    directory_ = ownDirectory_.get();
    name_ = lastNameOf(target_);
    const auto there = identityNow(directory_, own->name);
    return there && *there == identityIn(status_);
}

Result<LockedFile> LockedFile::open(const Place& place, const ReplacementHooks& hooks) {
    const LockWaitNotice notice = [&hooks](std::string_view shown) { hooks.noticeLongWait(shown); };
    // The lock is taken before the file is opened for the update. A file
    // replaced while the run waited for its lock (by the run before, or by a
    // file system that keeps changing it), or between the open and the check
    // (by another program), sends the run round again.
    int changesWhileWaiting = 0;
    int replacedAfterTheOpen = 0;
    for (int round = 0; round < turnsWaitedFor; ++round) {
        LockedFile locked;
        locked.shownPath_ = place.shown;
        if (auto opened = locked.lockAndOpen(place, notice); !opened) {
            return std::unexpected(opened.error());
        }
        if (!locked.lock_.isFor(locked.file_.get())) {
            if (!locked.lock_.metAnotherRun() && ++changesWhileWaiting == changesWithoutATurn) {
                break;
            }
            continue;
        }
        auto kept = locked.readStatusOfTheFileThere(place);
        if (!kept) {
            return std::unexpected(kept.error());
        }
        if (*kept) {
            return locked;
        }
        if (++replacedAfterTheOpen == triesAtMost) {
            return failAt("open", place.shown,
                          "replaced by another program each time it was opened");
        }
    }
    return failAt("lock", place.shown, "the file kept changing while the run waited for its lock");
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
    file_ = openForUpdate(directory_, name_, writeError_);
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
