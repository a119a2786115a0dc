#include "platform/byte_io.hpp"
#include "platform/fs.hpp"
#include "platform/posix_descriptor.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

PathState queryPath(std::string_view path) {
    struct stat status {};
    if (::stat(std::string(path).c_str(), &status) == 0) {
        return PathState::present;
    }
    return errno == ENOENT ? PathState::missing : PathState::unknown;
}

Result<void> makeDirectory(std::string_view path) {
    if (::mkdir(std::string(path).c_str(), 0755) != 0) {
        return failWithErrno("mkdir", path);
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

Result<std::string> readWholeFile(std::string_view path, std::size_t spareCapacity) {
    FileDescriptor file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return failWithErrno("open", path);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return failWithErrno("read", path);
    }
    // Sized by fstat, so a normal read is one call and one more that sees
    // the end; a file that grows meanwhile grows the buffer.
    std::string content;
    if (auto read = readToEnd(file.get(), content,
                              static_cast<std::size_t>(status.st_size) + spareCapacity, path);
        !read) {
        return std::unexpected(read.error());
    }
    return content;
}

Result<void> replaceWholeFile(std::string_view path, std::string_view bytes) {
    auto target = resolveWriteTarget(path);
    if (!target) {
        return std::unexpected(target.error());
    }
    const struct stat& original = target->status;
    // Replacing through a rename needs only the directory to be writable;
    // a file the user made read-only must stay as refused as an in-place
    // write would be.
    if (::faccessat(AT_FDCWD, target->path.c_str(), W_OK, AT_EACCESS) != 0) {
        return failWithErrno("open", path);
    }

    std::string temporary = parentDirectoryOf(target->path) + "/.mkcomponent-XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.valid()) {
        return failWithErrno("open", path);
    }
    auto discard = [&](std::unexpected<Error> error) {
        ::unlink(temporary.c_str());
        return error;
    };
    // Keep the owner where we may (running as root), and always the mode.
    if (::fchown(file.get(), original.st_uid, original.st_gid) != 0) {
        errno = 0;
    }
    if (::fchmod(file.get(), original.st_mode & 07777) != 0) {
        return discard(failWithErrno("write", path));
    }
    if (auto written = writeAll(file.get(), bytes, path); !written) {
        return discard(std::unexpected(written.error()));
    }
    if (::fsync(file.get()) != 0) {
        return discard(failWithErrno("write", path));
    }
    if (auto closed = closeAfterWrite(file, path); !closed) {
        return discard(std::unexpected(closed.error()));
    }
    if (::rename(temporary.c_str(), target->path.c_str()) != 0) {
        return discard(failWithErrno("rename", path));
    }
    return {};
}

} // namespace mkc
