#include "platform/console/console.hpp"
#include "platform/fs/identity/file_identity.hpp"
#include "platform/fs/replace/file_lock.hpp"
#include "platform/windows_text.hpp"

#include <cstdint>
#include <optional>
#include <windows.h>

namespace mkc {
namespace {

std::wstring hexDigits(std::uint64_t value) {
    std::wstring digits(16, L'0');
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, value >>= 4U) {
        *digit = L"0123456789abcdef"[value & 0xfU];
    }
    return digits;
}

// Case-folded as NTFS compares names, then hashed (FNV-1a): a mutex name
// is limited to MAX_PATH characters.
std::uint64_t foldedHash(std::wstring text) {
    ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    std::uint64_t hash = 14695981039346656037ULL;
    for (const wchar_t unit : text) {
        hash = (hash ^ static_cast<std::uint64_t>(unit)) * 1099511628211ULL;
    }
    return hash;
}

// Runs on one file take turns through a named mutex, not a lock on the
// file: Windows refuses to rename over a file that any process has open,
// so no run may have the index open, not even for a moment, while it waits
// or while another renames. The mutex is named after what the file's held
// directory is, its volume serial number and file index, which no drive
// letter, subst, mapped share, junction or letter case changes, and after
// the file's own name, case-folded. Runs that reach one file through
// symlinks in different directories do not take turns with each other.
// No file is left for the mutex. Named in the session's namespace, which a
// user's runs share.
std::optional<std::wstring> mutexNameFor(HANDLE directory, std::wstring_view name) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(directory, &information)) {
        return std::nullopt;
    }
    const FileIdentity identity = identityIn(information);
    return std::wstring(L"Local\\mkcomponent-index-")
        .append(hexDigits(identity.volume))
        .append(L"-")
        .append(hexDigits(identity.index))
        .append(L"-")
        .append(hexDigits(foldedHash(std::wstring(name))));
}

} // namespace

FileLock::~FileLock() {
    if (beside_.valid()) {
        ::ReleaseMutex(beside_.get());
    }
}

Result<FileLock> FileLock::beforeOpening(HANDLE directory, std::wstring_view name,
                                         std::string_view shownPath) {
    FileLock lock;
    const std::optional<std::wstring> mutexName = mutexNameFor(directory, name);
    if (!mutexName) {
        return failAt("lock", shownPath, win32Message(::GetLastError()));
    }
    Handle mutex(::CreateMutexW(nullptr, FALSE, mutexName->c_str()));
    if (!mutex.valid()) {
        return failAt("lock", shownPath, win32Message(::GetLastError()));
    }
    // An abandoned mutex (a run that was killed) is ours now all the same.
    DWORD waited = ::WaitForSingleObject(mutex.get(), static_cast<DWORD>(quietLockWait.count()));
    if (waited == WAIT_TIMEOUT) {
        printLine(lockWaitLine(shownPath));
        waited = ::WaitForSingleObject(mutex.get(), INFINITE);
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        return failAt("lock", shownPath, win32Message(::GetLastError()));
    }
    lock.beside_ = std::move(mutex);
    return lock;
}

Result<void> FileLock::onceOpen(NativeHandle /*file*/, std::string_view /*shownPath*/) {
    return {};
}

} // namespace mkc
