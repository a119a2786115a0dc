#include "platform/fs/replace/locked_file.hpp"
#include "platform/fs/replace/native_file.hpp"
#include "platform/fs/replace/posix_storage.hpp"
#include "platform/retry.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#endif
#include <unistd.h>

namespace mkc {

std::string reasonFor(SystemError error) {
    return errnoReason(error);
}

Result<void> writeAllAt(int file, std::uint64_t offset, std::string_view head,
                        std::string_view content, std::string_view shownPath) {
    std::array<iovec, 2> parts{iovec{const_cast<char*>(head.data()), head.size()},
                               iovec{const_cast<char*>(content.data()), content.size()}};
    std::size_t first = 0;
    auto skipWritten = [&](std::size_t written) {
        while (first < parts.size() && written >= parts[first].iov_len) {
            written -= parts[first].iov_len;
            ++first;
        }
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + written;
            parts[first].iov_len -= written;
        }
    };
    skipWritten(0);
    auto at = static_cast<off_t>(offset);
    while (first < parts.size()) {
        const ssize_t written = retryAfterSignal(-1, ::pwritev, file, &parts[first],
                                                 static_cast<int>(parts.size() - first), at);
        if (written <= 0) {
            return failWithSystemError("write", shownPath, written < 0 ? errno : EIO);
        }
        at += written;
        skipWritten(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> reserveSize(int file, std::uint64_t oldSize, std::uint64_t newSize,
                         std::string_view shownPath) {
    if (const int error =
            reserveAhead(file, static_cast<off_t>(oldSize), static_cast<off_t>(newSize));
        error != EOPNOTSUPP) {
        if (error == 0) {
            return {};
        }
        // Some file systems keep what they had allocated and the size it
        // reached when they run out part-way.
        static_cast<void>(::ftruncate(file, static_cast<off_t>(oldSize)));
        return failWithSystemError("write", shownPath, error);
    }
    // Where the file system cannot allocate ahead, zeros past the old end do
    // the same; posix_fallocate's own fallback could write into the old
    // bytes' blocks.
    const std::string zeros(static_cast<std::size_t>(newSize - oldSize), '\0');
    if (auto written = writeAt(file, oldSize, zeros, shownPath); !written) {
        static_cast<void>(::ftruncate(file, static_cast<off_t>(oldSize)));
        return written;
    }
    return {};
}

namespace {

// Whether this run's chmod keeps the file's set-ID bits: root's does, and
// the owner's, but for a set-group-ID bit of a group it is not in, which
// the kernel drops.
bool mayGiveSetIdBits(const struct stat& status) {
    if (::geteuid() == 0) {
        return true;
    }
    if (status.st_uid != ::geteuid()) {
        return false;
    }
    if ((status.st_mode & S_ISGID) == 0 || status.st_gid == ::getegid()) {
        return true;
    }
    std::array<gid_t, 256> groups{};
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return count > 0 && std::find(groups.begin(), groups.begin() + count, status.st_gid) !=
                            groups.begin() + count;
}

} // namespace

// The capability is set again, as it is, to learn whether it can be.
Result<ClearedByWrite> ClearedByWrite::of(int file, const struct stat& status,
                                          std::string_view shownPath) {
    ClearedByWrite cleared;
    cleared.mode_ = status.st_mode & 07777U;
    cleared.setIdBits_ = status.st_mode & (S_ISUID | S_ISGID);
    if (cleared.setIdBits_ != 0 && !mayGiveSetIdBits(status)) {
        return failWithSystemError("chmod", shownPath, EPERM);
    }
    if (!readFileCapability(file, cleared.capability_)) {
        return failWithSystemError("getxattr", shownPath, errno);
    }
    if (cleared.capability_ && !setFileCapability(file, *cleared.capability_)) {
        return failWithSystemError("setxattr", shownPath, errno);
    }
    return cleared;
}

// The mode first: setting a capability leaves the mode alone, while a
// chmod of a file with a capability keeps it.
Result<void> ClearedByWrite::giveBack(int file, std::string_view shownPath) const {
    if (setIdBits_ != 0 && ::fchmod(file, static_cast<mode_t>(mode_)) != 0) {
        return failWithSystemError("chmod", shownPath, errno);
    }
    if (capability_ && !setFileCapability(file, *capability_)) {
        return failWithSystemError("setxattr", shownPath, errno);
    }
    return {};
}

void startWriteback([[maybe_unused]] int file, [[maybe_unused]] std::uint64_t offset,
                    [[maybe_unused]] std::uint64_t length) {
#ifdef __linux__
    static_cast<void>(::sync_file_range(file, static_cast<off64_t>(offset),
                                        static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE));
#else
#endif
}

Result<void> syncToDisk(int file, std::string_view shownPath) {
    if (const int error = syncToStorage(file); error != 0) {
        return failWithSystemError("write", shownPath, error);
    }
    return {};
}

Result<void> closeAfterWrite(FileDescriptor& file, std::string_view shownPath) {
    if (file.close() != 0 && errno != EINTR) {
        return failWithSystemError("close", shownPath, errno);
    }
    return {};
}

Result<std::size_t> readAt(int file, std::uint64_t offset, std::span<char> bytes,
                           std::string_view shownPath) {
    const ssize_t got =
        retryAfterSignal(-1, ::pread, file, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (got < 0) {
        return failWithSystemError("read", shownPath, errno);
    }
    return static_cast<std::size_t>(got);
}

Result<void> finishCopy(FileDescriptor& copy, const std::string& name, std::string_view shownPath) {
    if (const int error = syncToStorage(copy.get()); error != 0) {
        return failWithSystemError("write", shownPath, error);
    }
    if (!name.empty() && copy.close() != 0 && errno != EINTR) {
        return failWithSystemError("write", shownPath, errno);
    }
    return {};
}

namespace {

// The directory of the index as the message shows it: the copy is made in
// the directory held open, which the shown path names.
std::string directoryShownFor(const LockedFile& original) {
    const std::string& shown = original.shownPath();
    const std::size_t slash = shown.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : shown.substr(0, slash);
}

#ifdef __linux__
// chattr +a through the inode flags, for a kernel or file system whose
// statx does not report it; needs the directory open for reading.
bool appendOnlyByFlags(int directory) {
    const FileDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return readable.valid() && ::ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (static_cast<unsigned>(flags) & FS_APPEND_FL) != 0;
}
#endif

// A fresh name in the directory, never one that exists: mkostemp's pattern,
// made here because it takes a path and the copy is made relative to the
// directory held open.
std::string freshName() {
    constexpr std::string_view letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, 6> random{};
#ifdef __linux__
    if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(random.size()))
#endif
    {
        static unsigned counter = 0;
        const auto seed = static_cast<unsigned>(::getpid()) * 2654435761U + ++counter;
        for (std::size_t i = 0; i < random.size(); ++i) {
            random[i] = static_cast<unsigned char>(seed >> (i * 5));
        }
    }
    std::string name = ".mkcomponent-";
    for (const unsigned char byte : random) {
        name.push_back(letters[byte % letters.size()]);
    }
    return name;
}

FileDescriptor createNamedCopy(int directory, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = freshName();
        FileDescriptor file(::openat(directory, name.c_str(),
                                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.valid() || errno != EEXIST) {
            return file;
        }
    }
    return {};
}

#ifdef __linux__
// Gives the unnamed file a fresh name: through AT_EMPTY_PATH where the run
// may (CAP_DAC_READ_SEARCH), else through its /proc/self/fd entry.
bool linkUnnamed(int file, int directory, std::string& name) {
    const std::string procEntry = "/proc/self/fd/" + std::to_string(file);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = freshName();
        if (::linkat(file, "", directory, name.c_str(), AT_EMPTY_PATH) == 0 ||
            ((errno == ENOENT || errno == EPERM) &&
             ::linkat(AT_FDCWD, procEntry.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) ==
                 0)) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    name.clear(); // no name was given after all
    return false;
}
#endif

} // namespace

namespace {

// The names freshName makes: the prefix, then six letters or digits.
bool isCopyName(std::string_view name) {
    constexpr std::string_view prefix = ".mkcomponent-";
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

// A directory that cannot be read (mode 0333) keeps what it has: removing
// a left copy is tidying, never a reason for the run to fail.
void removeLeftCopies(const LockedFile& original) {
    const int readable = ::openat(original.directory(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const stream = readable >= 0 ? ::fdopendir(readable) : nullptr;
    if (stream == nullptr) {
        if (readable >= 0) {
            ::close(readable);
        }
        return;
    }
    while (const dirent* entry = ::readdir(stream)) {
        struct stat status {};
        if (isCopyName(entry->d_name) &&
            ::fstatat(original.directory(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            ::unlinkat(original.directory(), entry->d_name, 0);
        }
    }
    ::closedir(stream);
}

// The directory is opened for reading through the held descriptor, which
// may not allow a sync (O_PATH); where it may not be read either (mode
// 0333), the whole file system is synced instead. A file system that does
// not sync directories (EINVAL) has nothing more to give.
Result<void> syncDirectoryOf(const LockedFile& original) {
    const FileDescriptor directory(
        ::openat(original.directory(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = 0;
    if (directory.valid()) {
        error = syncToStorage(directory.get());
    } else {
#ifdef __linux__
        error = ::syncfs(original.handle()) == 0 ? 0 : errno;
#else
        error = errno;
#endif
    }
    if (error == 0 || error == EINVAL || isUnsupported(error)) {
        return {};
    }
    return failWithSystemError("write", directoryShownFor(original), error);
}

std::string shownCopyName(const LockedFile& original, const std::string& name) {
    return directoryShownFor(original) + "/" + (name.empty() ? ".mkcomponent-XXXXXX" : name);
}

// chattr +a on the directory: names can be added but not taken away. statx
// tells it from the descriptor held, which may not allow reading (a
// directory of mode 0333).
bool directoryKeepsEveryName([[maybe_unused]] const LockedFile& original) {
#ifdef __linux__
    struct statx status {};
    if (::statx(original.directory(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0 &&
        (status.stx_attributes_mask & STATX_ATTR_APPEND) != 0) {
        return (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    }
    return appendOnlyByFlags(original.directory());
#else
    return false;
#endif
}

// O_TMPFILE: a file of the directory's file system that has no name until
// it is linked, so that a kill no handler sees leaves nothing. Where the
// kernel or the file system has none, a named one.
Result<FileDescriptor> createCopyBeside(const LockedFile& original, std::string& name) {
    name.clear();
#if defined(__linux__) && defined(O_TMPFILE)
    FileDescriptor unnamed(
        ::openat(original.directory(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (unnamed.valid()) {
        return unnamed;
    }
    if (const int error = errno;
        error != EOPNOTSUPP && error != EISDIR && error != EINVAL && error != ENOENT) {
        return failWithSystemError("open", shownCopyName(original, name), error);
    }
#endif
    FileDescriptor named = createNamedCopy(original.directory(), name);
    if (!named.valid()) {
        const int error = errno;
        return failWithSystemError("open", shownCopyName(original, name), error);
    }
    return named;
}

Result<void> renameCopyOver(int copy, std::string& name, const LockedFile& original) {
#ifdef __linux__
    if (name.empty() && !linkUnnamed(copy, original.directory(), name)) {
        return failWithSystemError("rename", original.shownPath(), errno);
    }
#else
    static_cast<void>(copy); // always named here
#endif
    if (::renameat(original.directory(), name.c_str(), original.directory(),
                   original.name().c_str()) != 0) {
        return failWithSystemError("rename", original.shownPath(), errno);
    }
    return {};
}

Result<void> removeCopy(FileDescriptor& copy, const LockedFile& original, const std::string& name) {
    copy.reset();
    if (::unlinkat(original.directory(), name.c_str(), 0) != 0) {
        const int error = errno;
        return failWithSystemError("remove", shownCopyName(original, name), error);
    }
    return {};
}

bool inPlaceWriteMayStillWork(ReplacementStep step, int error) {
    switch (step) {
    case ReplacementStep::createTemporary:
        // A directory the user may not write to, while the file is theirs
        // to write; or no space, inode or quota left for a second file,
        // while the file itself may still have room.
        return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
    case ReplacementStep::writeTemporary:
        // No room left for the copy's blocks, while the in-place write needs
        // only the head's.
        return error == ENOSPC || error == EDQUOT;
    case ReplacementStep::rename:
        // A bind-mounted file, say, or one on another device; or a sticky
        // or append-only directory that will not let the name be replaced.
        return error == EBUSY || error == EXDEV || error == EPERM;
    }
    return false;
}

} // namespace mkc
