#include "platform/fs/identity/file_identity.hpp"
#include "platform/fs/place/place_windows.hpp"
#include "platform/fs/replace/file_lock.hpp"
#include "platform/windows_text.hpp"

#include <cstdint>
#include <optional>
#include <windows.h>

namespace mkc {
namespace {

std::wstring hexDigits(std::uint64_t value, int digitCount = 16) {
    std::wstring digits(static_cast<std::size_t>(digitCount), L'0');
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, value >>= 4U) {
        *digit = L"0123456789abcdef"[value & 0xfU];
    }
    return digits;
}

constexpr std::wstring_view lockPrefix = L"Local\\mkcomponent-index-";

// Runs on one file take turns through a named mutex, not a lock on the
// file: Windows refuses to rename over a file that any process has open,
// so a waiting run must not keep the index open. It opens the file only
// for the moment it takes to read its identity (a rename that meets that
// moment is tried again, as for any holder). The mutex is named after the
// file's own
// identity, its volume's serial number and its file ID, which every name
// of it shares: hard links, symbolic links, drive letters, subst, mapped
// shares, junctions and letter case. The 128-bit ID where the file system
// has one (FileIdInfo; ReFS's IDs do not fit in 64 bits), else the 64-bit
// file index; the two forms differ in length, so they never meet. No file
// is left for the mutex, and the system lets it go when a killed run's
// process ends. Named in the session's namespace, which a user's runs
// share (the global namespace needs a privilege that an ordinary user
// lacks).
std::optional<std::wstring> lockNameOf(HANDLE file) {
    std::wstring name(lockPrefix);
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        name.append(hexDigits(id.VolumeSerialNumber)).append(L"-");
        for (const BYTE byte : id.FileId.Identifier) {
            name.append(hexDigits(byte, 2));
        }
        return name;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        return std::nullopt;
    }
    const FileIdentity identity = identityIn(information);
    return name.append(hexDigits(identity.volume)).append(L"-").append(hexDigits(identity.index));
}

// The file that the name leads to now, opened for its attributes alone:
// that needs no right to its content and meets no other program's sharing.
// The caller closes it before it waits.
Handle openForItsIdentity(HANDLE directory, std::wstring_view name) {
    return openIn(directory, name,
                  OpenHow{FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE});
}

} // namespace

FileLock::~FileLock() {
    if (beside_.valid()) {
        ::ReleaseMutex(beside_.get());
    }
}

// The file is looked at through a handle of its own, closed again before
// the wait. The run opens the file for its update once the lock is held,
// and asks isFor: a run before it may have replaced the file meanwhile.
Result<FileLock> FileLock::beforeOpening(HANDLE directory, std::wstring_view name,
                                         std::string_view shownPath, const LockWaitNotice& notice) {
    FileLock lock;
    {
        const Handle file = openForItsIdentity(directory, name);
        if (!file.valid()) {
            return failWithSystemError("open", shownPath, ::GetLastError());
        }
        std::optional<std::wstring> mutexName = lockNameOf(file.get());
        if (!mutexName) {
            return failWithSystemError("lock", shownPath, ::GetLastError());
        }
        lock.name_ = std::move(*mutexName);
    }
    Handle mutex(::CreateMutexW(nullptr, FALSE, lock.name_.c_str()));
    if (!mutex.valid()) {
        return failWithSystemError("lock", shownPath, ::GetLastError());
    }
    lock.metAnotherRun_ = ::GetLastError() == ERROR_ALREADY_EXISTS;
    // An abandoned mutex (a run that was killed) is ours now all the same.
    DWORD waited = ::WaitForSingleObject(mutex.get(), static_cast<DWORD>(quietLockWait.count()));
    if (waited == WAIT_TIMEOUT) {
        if (notice) {
            notice(shownPath);
        }
        waited = ::WaitForSingleObject(mutex.get(), INFINITE);
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        return failWithSystemError("lock", shownPath, ::GetLastError());
    }
    lock.beside_ = std::move(mutex);
    return lock;
}

bool FileLock::isFor(HANDLE file) const {
    const std::optional<std::wstring> now = lockNameOf(file);
    return now && *now == name_;
}

Result<void> FileLock::onceOpen(NativeHandle /*file*/, std::string_view /*shownPath*/,
                                const LockWaitNotice& /*notice*/) {
    return {};
}

} // namespace mkc
