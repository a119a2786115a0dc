#include "platform/fs/file_lock.hpp"
#include "platform/windows_text.hpp"

#include <cstdint>
#include <windows.h>

namespace mkc {
namespace {

// Runs on one file take turns through a named mutex, not a lock on the
// file: Windows refuses to rename over a file that any process has open,
// so no run may have the index open, not even for a moment, while it waits
// or while another renames. The name therefore comes from the absolute path
// (case-folded, as NTFS compares names), not from the file; runs that reach
// one file through different symlinks do not take turns with each other.
// No file is left for it. Named in the session's namespace, which a user's
// runs share.
std::wstring mutexNameFor(std::wstring path) {
    ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const wchar_t unit : path) {
        hash = (hash ^ static_cast<std::uint64_t>(unit)) * 1099511628211ULL;
    }
    wchar_t digits[17] = {};
    for (int i = 15; i >= 0; --i, hash >>= 4U) {
        digits[i] = L"0123456789abcdef"[hash & 0xfU];
    }
    return std::wstring(L"Local\\mkcomponent-index-") + digits;
}

} // namespace

FileLock::~FileLock() {
    if (beside_.valid()) {
        ::ReleaseMutex(beside_.get());
    }
}

Result<FileLock> FileLock::beforeOpening(const NativePath& fullPath, std::string_view shownPath) {
    FileLock lock;
    Handle mutex(::CreateMutexW(nullptr, FALSE, mutexNameFor(fullPath).c_str()));
    if (!mutex.valid()) {
        return failAt("lock", shownPath, win32Message(::GetLastError()));
    }
    // An abandoned mutex (a run that was killed) is ours now all the same.
    const DWORD waited = ::WaitForSingleObject(mutex.get(), INFINITE);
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
