#include "platform/byte_io.hpp"
#include "platform/fs/file_identity.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/locked_file.hpp"
#include "platform/signals/interrupt_cleanup.hpp"
#include "platform/windows_handle.hpp"
#include "platform/windows_text.hpp"

#include <aclapi.h>
#include <cstdint>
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

// The name of the file the handle is open on, through any symlinks;
// replacing that name keeps a link a link.
Result<std::wstring> finalPathOf(HANDLE file, std::string_view shownPath) {
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file, target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return failWithLastError("open", shownPath);
        }
        if (length < target.size()) {
            target.resize(length);
            return target;
        }
        target.resize(length); // too small: `length` counts the terminator
    }
}

// The absolute form of the path, found without opening anything.
Result<std::wstring> fullPathOf(const std::wstring& path, std::string_view shownPath) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return failWithLastError("open", shownPath);
        }
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length); // too small: `length` counts the terminator
    }
}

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

Result<Handle> takeTurnAt(const std::wstring& fullPath, std::string_view shownPath) {
    Handle mutex(::CreateMutexW(nullptr, FALSE, mutexNameFor(fullPath).c_str()));
    if (!mutex.valid()) {
        return failWithLastError("lock", shownPath);
    }
    // An abandoned mutex (a run that was killed) is ours now all the same.
    const DWORD waited = ::WaitForSingleObject(mutex.get(), INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        return failWithLastError("lock", shownPath);
    }
    return mutex;
}

// The ACL is explicit when it is protected from inheritance or has an
// entry of its own; an inherited one the new file gets by itself.
bool isExplicit(PACL acl, SECURITY_DESCRIPTOR_CONTROL control) {
    if ((control & SE_DACL_PROTECTED) != 0) {
        return true;
    }
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (::GetAce(acl, i, &entry) &&
            (static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0) {
            return true;
        }
    }
    return false;
}

// False when the original's explicit DACL cannot be given to the copy.
bool copyExplicitAcl(HANDLE from, HANDLE to) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                          nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool copied = ::GetSecurityDescriptorControl(descriptor, &control, &revision) != 0;
    if (copied && isExplicit(acl, control)) {
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION);
        copied = ::SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, acl, nullptr) ==
                 ERROR_SUCCESS;
    }
    ::LocalFree(descriptor);
    return copied;
}

Result<void> seekTo(HANDLE file, LONGLONG offset, std::string_view shownPath) {
    LARGE_INTEGER position{};
    position.QuadPart = offset;
    if (!::SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        return failWithLastError("write", shownPath);
    }
    return {};
}

Result<void> writeBoth(HANDLE file, std::string_view head, std::string_view content,
                       std::string_view shownPath) {
    if (auto written = writeAll(file, head, shownPath); !written) {
        return written;
    }
    return writeAll(file, content, shownPath);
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
        // Deletable while open, so that the console control handler can
        // remove it; WRITE_DAC to give it the original's ACL.
        const HANDLE file =
            ::CreateFileW(name.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_DELETE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    const std::wstring name = toUtf16(path);
    if (!::CreateDirectoryW(name.c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {};
        }
        return failAt("mkdir", path, win32Message(error));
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

Result<LockedFile> LockedFile::open(std::string_view path) {
    const std::wstring name = toUtf16(path);
    // The turn is taken before the file is opened; a file replaced between
    // the open and the check (by another program) sends the run round again.
    auto fullPath = fullPathOf(name, path);
    if (!fullPath) {
        return std::unexpected(fullPath.error());
    }
    for (;;) {
        auto turn = takeTurnAt(*fullPath, path);
        if (!turn) {
            return std::unexpected(turn.error());
        }
        LockedFile locked;
        locked.shownPath_ = path;
        locked.turn_ = std::move(*turn);
        locked.file_ =
            Handle(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!locked.file_.valid() && ::GetLastError() == ERROR_ACCESS_DENIED) {
            locked.writeError_ = ERROR_ACCESS_DENIED;
            locked.file_ = Handle(::CreateFileW(name.c_str(), GENERIC_READ, shareAll, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        }
        if (!locked.file_.valid()) {
            return failWithLastError("open", path);
        }
        // Only a file on a disk: a pipe or a device could block the read or
        // feed it without end.
        if (::GetFileType(locked.file_.get()) != FILE_TYPE_DISK) {
            return failAt("read", path, "Not a regular file");
        }
        if (!::GetFileInformationByHandle(locked.file_.get(), &locked.information_)) {
            return failWithLastError("read", path);
        }
        // Wine running as root would let a read-only file be written.
        if ((locked.information_.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            locked.writeError_ = ERROR_ACCESS_DENIED;
        }
        auto now = identityAt(path);
        if (!now) {
            return std::unexpected(now.error());
        }
        if (*now == identityIn(locked.information_)) {
            auto target = finalPathOf(locked.file_.get(), path);
            if (!target) {
                return std::unexpected(target.error());
            }
            locked.target_ = std::move(*target);
            return locked;
        }
    }
}

LockedFile::~LockedFile() {
    if (turn_.valid()) {
        ::ReleaseMutex(turn_.get());
    }
}

Result<void> LockedFile::readAll(std::string& content) {
    const ULONGLONG size =
        (static_cast<ULONGLONG>(information_.nFileSizeHigh) << 32U) | information_.nFileSizeLow;
    return readToEnd(file_.get(), content, static_cast<std::size_t>(size), shownPath_);
}

Result<void> LockedFile::writable() const {
    if (writeError_ != ERROR_SUCCESS) {
        return failAt("open", shownPath_, win32Message(writeError_));
    }
    return {};
}

bool LockedFile::hasOtherLinks() const {
    return information_.nNumberOfLinks > 1;
}

Result<void> LockedFile::writeInPlace(std::string_view head, std::string_view content) {
    const auto oldSize = static_cast<LONGLONG>(content.size());
    // Setting the end reserves the space: a full disk fails here.
    if (auto moved = seekTo(file_.get(), oldSize + static_cast<LONGLONG>(head.size()), shownPath_);
        !moved) {
        return moved;
    }
    if (!::SetEndOfFile(file_.get())) {
        auto error = failWithLastError("write", shownPath_);
        if (seekTo(file_.get(), oldSize, shownPath_)) {
            ::SetEndOfFile(file_.get());
        }
        return error;
    }
    if (auto moved = seekTo(file_.get(), 0, shownPath_); !moved) {
        return moved;
    }
    if (auto written = writeBoth(file_.get(), head, content, shownPath_); !written) {
        return written;
    }
    if (!::FlushFileBuffers(file_.get())) {
        return failWithLastError("write", shownPath_);
    }
    return {};
}

TemporaryFile::~TemporaryFile() {
    remove();
}

void TemporaryFile::remove() {
    if (!exists_) {
        return;
    }
    holdInterruptions();
    file_.reset();
    ::DeleteFileW(path_.c_str());
    exists_ = false;
    unguardTemporaryFile();
    releaseInterruptions();
}

Result<bool> TemporaryFile::createBeside(const LockedFile& original) {
    shownPath_ = original.shownPath_;
    holdInterruptions();
    file_ = Handle(createTemporaryFile(parentDirectoryOf(original.target_), path_));
    const DWORD error = ::GetLastError();
    if (file_.valid()) {
        exists_ = true;
        guardTemporaryFile(path_.c_str());
    }
    releaseInterruptions();
    if (file_.valid()) {
        return true;
    }
    if (error == ERROR_ACCESS_DENIED) {
        return false;
    }
    return failAt("open", shownPath_, win32Message(error));
}

Result<bool> TemporaryFile::carryOver(const LockedFile& original) {
    // The attributes a user set (hidden, not indexed, ...) stay with the
    // file, as its mode does on POSIX.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = original.information_.dwFileAttributes & kept;
    if (attributes != 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = attributes;
        if (!::SetFileInformationByHandle(file_.get(), FileBasicInfo, &basic, sizeof basic)) {
            return failWithLastError("write", shownPath_);
        }
    }
    return copyExplicitAcl(original.file_.get(), file_.get());
}

Result<void> TemporaryFile::write(std::string_view head, std::string_view content) {
    if (auto written = writeBoth(file_.get(), head, content, shownPath_); !written) {
        return written;
    }
    if (!::FlushFileBuffers(file_.get())) {
        return failWithLastError("write", shownPath_);
    }
    return closeAfterWrite(file_, shownPath_);
}

// MoveFileExW rather than ReplaceFileW: ReplaceFileW can fail half-way with
// the original already renamed away, and the old content must survive
// every failure. The original is closed first, as Windows will not rename
// over an open file; the turn is still held.
Result<bool> TemporaryFile::replace(LockedFile& original) {
    original.file_.reset();
    holdInterruptions();
    const bool renamed = ::MoveFileExW(path_.c_str(), original.target_.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    const DWORD error = ::GetLastError();
    if (renamed) {
        exists_ = false;
        unguardTemporaryFile();
    }
    releaseInterruptions();
    if (renamed) {
        return true;
    }
    return failAt("rename", shownPath_, win32Message(error));
}

} // namespace mkc
