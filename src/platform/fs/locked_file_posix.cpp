#include "platform/fs/locked_file.hpp"

#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mkc {
namespace {

std::unexpected<Error> failWithErrno(std::string_view operation, std::string_view shownPath) {
    return failAt(operation, shownPath, errnoReason(errno));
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
            std::string besideLink = directoryOf(current);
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
Result<void> requireRegularFile(const struct stat& status, std::string_view shownPath) {
    if (S_ISREG(status.st_mode)) {
        return {};
    }
    if (S_ISDIR(status.st_mode)) {
        return failAt("read", shownPath, errnoReason(EISDIR));
    }
    return failAt("read", shownPath, "Not a regular file");
}

} // namespace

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
        if (auto opened = locked.lockAndOpen(name, name); !opened) {
            return std::unexpected(opened.error());
        }
        // The status is taken once the lock is held: the run before may
        // have changed the file's size or links.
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

std::uint64_t LockedFile::size() const {
    return static_cast<std::uint64_t>(status_.st_size);
}

bool LockedFile::hasOtherLinks() const {
    return status_.st_nlink > 1;
}

// A rename replaces the name, not the open file, whose lock stays held.
void LockedFile::letRenameOver() {}

// Windows' counterpart uses the object; here the file was never let go.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Result<void> LockedFile::openAgainIfLetGo() {
    return {};
}

} // namespace mkc
