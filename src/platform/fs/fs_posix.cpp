#include "platform/byte_io.hpp"
#include "platform/fs/file_identity.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/locked_file.hpp"
#include "platform/posix_descriptor.hpp"
#include "platform/signals/interrupt_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace mkc {
namespace {

std::unexpected<Error> failWithErrno(std::string_view operation, std::string_view path) {
    return failAt(operation, path, errnoReason(errno));
}

// The close of a file we wrote is part of the write: on some file systems
// (NFS, quotas) it is where a lost write is first reported.
Result<void> closeAfterWrite(FileDescriptor& file, std::string_view path) {
    if (file.close() != 0 && errno != EINTR) {
        return failWithErrno("close", path);
    }
    return {};
}

std::string parentDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

struct WriteTarget {
    std::string path;
    struct stat status;
};

// The file that a write to `path` would change: the final target when
// `path` is a symlink (possibly through several links), else `path` itself.
Result<WriteTarget> resolveWriteTarget(std::string_view path) {
    std::string current(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            return failWithErrno("open", path);
        }
        if (!S_ISLNK(status.st_mode)) {
            return WriteTarget{std::move(current), status};
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) {
            return failWithErrno("open", path);
        }
        target.resize(static_cast<std::size_t>(length));
        if (target.front() != '/') {
            std::string besideLink = parentDirectoryOf(current);
            besideLink.append("/").append(target);
            target = std::move(besideLink);
        }
        current = std::move(target);
    }
    return failAt("open", path, errnoReason(ELOOP));
}

// A directory keeps the read's own message; anything else that is not a
// regular file (a FIFO, a device, a socket) is refused before it is read,
// so it can neither block the run nor feed it without end.
Result<void> requireRegularFile(const struct stat& status, std::string_view path) {
    if (S_ISREG(status.st_mode)) {
        return {};
    }
    if (S_ISDIR(status.st_mode)) {
        return failAt("read", path, errnoReason(EISDIR));
    }
    return failAt("read", path, "Not a regular file");
}

// Opened for reading and writing where allowed, so that an in-place write
// needs no second open; for reading alone where the file or its file
// system refuses writing, which only matters once a write is needed.
// Non-blocking, so that a FIFO put there after the status query cannot
// hold the open; for the regular file that is then required the flag
// changes nothing.
FileDescriptor openForUpdate(const std::string& path, int& writeError) {
    constexpr int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    writeError = 0;
    FileDescriptor file(::open(path.c_str(), O_RDWR | flags));
    if (!file.valid() && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        writeError = errno;
        file = FileDescriptor(::open(path.c_str(), O_RDONLY | flags));
    }
    return file;
}

// A file system that cannot lock (some network and FUSE ones) leaves the
// run unserialised, as it always was there.
Result<void> lockExclusively(int file, std::string_view path) {
    while (::flock(file, LOCK_EX) != 0) {
        if (errno == ENOLCK || errno == EOPNOTSUPP) {
            return {};
        }
        if (errno != EINTR) {
            return failWithErrno("lock", path);
        }
    }
    return {};
}

// Every byte of both, from `offset` on, continuing short writes; the old
// content is never moved to make room for the head.
Result<void> writeBothAt(int file, off_t offset, std::string_view head, std::string_view content,
                         std::string_view path) {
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
    while (first < parts.size()) {
        const ssize_t written =
            ::pwritev(file, &parts[first], static_cast<int>(parts.size() - first), offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failWithErrno("write", path);
        }
        if (written == 0) {
            return fail("short write");
        }
        offset += written;
        skipWritten(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the file `newSize` bytes long with every block allocated, without
// touching its first `oldSize` bytes; on failure it keeps its old size.
Result<void> reserveSize(int file, off_t oldSize, off_t newSize, std::string_view path) {
#ifdef __linux__
    int error = 0;
    do {
        error = ::fallocate(file, 0, oldSize, newSize - oldSize) == 0 ? 0 : errno;
    } while (error == EINTR);
    if (error == 0) {
        return {};
    }
    if (error != EOPNOTSUPP) {
        return failAt("write", path, errnoReason(error));
    }
#endif
    // Where the file system cannot allocate ahead, zeros past the old end do
    // the same; posix_fallocate's own fallback could write into the old
    // bytes' blocks.
    const std::string zeros(static_cast<std::size_t>(newSize - oldSize), '\0');
    if (auto written = writeBothAt(file, oldSize, zeros, {}, path); !written) {
        static_cast<void>(::ftruncate(file, oldSize));
        return written;
    }
    return {};
}

// Every extended attribute, which on Linux includes the POSIX ACL and the
// security label. False when one cannot be copied.
bool copyExtendedAttributes(int from, int to) {
#ifdef __linux__
    ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0) {
        return listSize == 0 || errno == ENOTSUP; // a file system without them has none to lose
    }
    std::vector<char> names(static_cast<std::size_t>(listSize));
    listSize = ::flistxattr(from, names.data(), names.size());
    if (listSize < 0) {
        return false;
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(listSize);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
        if (valueSize < 0) {
            return false;
        }
        value.resize(static_cast<std::size_t>(valueSize));
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
            return false;
        }
    }
#else
    static_cast<void>(from);
    static_cast<void>(to);
#endif
    return true;
}

} // namespace

PathState queryPath(std::string_view path) {
    struct stat status {};
    if (::stat(std::string(path).c_str(), &status) == 0) {
        return PathState::present;
    }
    return errno == ENOENT ? PathState::missing : PathState::unknown;
}

Result<void> makeDirectory(std::string_view path) {
    const std::string name(path);
    if (::mkdir(name.c_str(), 0755) != 0) {
        const int error = errno;
        struct stat status {};
        if (error == EEXIST && ::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return {};
        }
        return failAt("mkdir", path, errnoReason(error));
    }
    return {};
}

Result<void> writeWholeFile(std::string_view path, std::string_view bytes) {
    FileDescriptor file(
        ::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) {
        return failWithErrno("open", path);
    }
    if (auto written = writeAll(file.get(), bytes, path); !written) {
        return written;
    }
    return closeAfterWrite(file, path);
}

Result<LockedFile> LockedFile::open(std::string_view path) {
    const std::string name(path);
    // Another run that replaced the file while this one waited for the lock
    // sends it round again, to the file that now has the name.
    for (;;) {
        struct stat status {};
        if (::stat(name.c_str(), &status) != 0) {
            return failWithErrno("open", path);
        }
        if (auto regular = requireRegularFile(status, path); !regular) {
            return std::unexpected(regular.error());
        }
        LockedFile locked;
        locked.shownPath_ = name;
        locked.file_ = openForUpdate(name, locked.writeError_);
        if (!locked.file_.valid()) {
            return failWithErrno("open", path);
        }
        // The status is taken once the lock is held: the run before may
        // have changed the file's size or links.
        if (auto lock = lockExclusively(locked.file_.get(), path); !lock) {
            return std::unexpected(lock.error());
        }
        if (::fstat(locked.file_.get(), &locked.status_) != 0) {
            return failWithErrno("read", path);
        }
        if (auto regular = requireRegularFile(locked.status_, path); !regular) {
            return std::unexpected(regular.error());
        }
        auto target = resolveWriteTarget(path);
        if (!target) {
            return std::unexpected(target.error());
        }
        if (identityIn(target->status) == identityIn(locked.status_)) {
            locked.target_ = std::move(target->path);
            return locked;
        }
    }
}

LockedFile::~LockedFile() = default;

Result<void> LockedFile::readAll(std::string& content) {
    return readToEnd(file_.get(), content, static_cast<std::size_t>(status_.st_size), shownPath_);
}

Result<void> LockedFile::writable() const {
    if (writeError_ != 0) {
        return failAt("open", shownPath_, errnoReason(writeError_));
    }
    return {};
}

bool LockedFile::hasOtherLinks() const {
    return status_.st_nlink > 1;
}

Result<void> LockedFile::writeInPlace(std::string_view head, std::string_view content) {
    const auto oldSize = static_cast<off_t>(content.size());
    const auto newSize = static_cast<off_t>(head.size() + content.size());
    if (auto reserved = reserveSize(file_.get(), oldSize, newSize, shownPath_); !reserved) {
        return reserved;
    }
    if (auto written = writeBothAt(file_.get(), 0, head, content, shownPath_); !written) {
        return written;
    }
    if (::fsync(file_.get()) != 0) {
        return failWithErrno("write", shownPath_);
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
    ::unlink(path_.c_str());
    exists_ = false;
    unguardTemporaryFile();
    releaseInterruptions();
}

Result<bool> TemporaryFile::createBeside(const LockedFile& original) {
    shownPath_ = original.shownPath_;
    path_ = parentDirectoryOf(original.target_) + "/.mkcomponent-XXXXXX";
    holdInterruptions();
    file_ = FileDescriptor(::mkostemp(path_.data(), O_CLOEXEC));
    const int error = errno;
    if (file_.valid()) {
        exists_ = true;
        guardTemporaryFile(path_.c_str());
    }
    releaseInterruptions();
    if (file_.valid()) {
        return true;
    }
    if (error == EACCES || error == EPERM) {
        return false;
    }
    return failAt("open", shownPath_, errnoReason(error));
}

Result<bool> TemporaryFile::carryOver(const LockedFile& original) {
    const struct stat& status = original.status_;
    // Root can give any owner; anyone else only their own, so a file of
    // someone else's stays theirs by being written in place.
    if (::fchown(file_.get(), status.st_uid, status.st_gid) != 0) {
        return false;
    }
    // The mode before the attributes: the ACL, if any, then sets its mask.
    if (::fchmod(file_.get(), status.st_mode & 07777) != 0) {
        return failWithErrno("write", shownPath_);
    }
    return copyExtendedAttributes(original.file_.get(), file_.get());
}

Result<void> TemporaryFile::write(std::string_view head, std::string_view content) {
    if (auto written = writeBothAt(file_.get(), 0, head, content, shownPath_); !written) {
        return written;
    }
    if (::fsync(file_.get()) != 0) {
        return failWithErrno("write", shownPath_);
    }
    return closeAfterWrite(file_, shownPath_);
}

Result<bool> TemporaryFile::replace(LockedFile& original) {
    holdInterruptions();
    const bool renamed = ::rename(path_.c_str(), original.target_.c_str()) == 0;
    const int error = errno;
    if (renamed) {
        exists_ = false;
        unguardTemporaryFile();
    }
    releaseInterruptions();
    if (renamed) {
        return true;
    }
    if (error == EBUSY || error == EXDEV) {
        return false; // a bind-mounted file, say: the caller writes in place
    }
    return failAt("rename", shownPath_, errnoReason(error));
}

} // namespace mkc
