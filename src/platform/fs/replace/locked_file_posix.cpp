#include "platform/fs/replace/locked_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mkc {
namespace {

std::unexpected<Error> failWithErrno(std::string_view operation, std::string_view shownPath) {
    return failWithSystemError(operation, shownPath, errno);
}

// A directory keeps the read's own message; anything else that is not a
// regular file (a FIFO, a device, a socket) is refused before it is read,
// so it can neither block the run nor feed it without end.
Result<void> requireRegularFile(const struct stat& status, std::string_view shownPath) {
    if (S_ISREG(status.st_mode)) {
        return {};
    }
    if (S_ISDIR(status.st_mode)) {
        return failWithSystemError("read", shownPath, EISDIR);
    }
    return failAt("read", shownPath, "Not a regular file");
}

// Opened for reading and writing where allowed, so that an in-place write
// needs no second open; for reading alone where the file or its file
// system refuses writing, which only matters once a write is needed.
// Non-blocking, so that a FIFO put there after the status query cannot
// hold the open; for the regular file that is then required the flag
// changes nothing.
int openForUpdateAt(int directory, const std::string& name, int& writeError) {
    constexpr int flags = O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
    writeError = 0;
    const int file = ::openat(directory, name.c_str(), O_RDWR | flags);
    if (file < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        writeError = errno;
        return ::openat(directory, name.c_str(), O_RDONLY | flags);
    }
    return file;
}

} // namespace

// Anything but a regular file is refused before it is opened, and again
// once it is, in case it was replaced in between.
Result<void> LockedFile::lockAndOpen(const Place& place, const LockWaitNotice& notice) {
    auto lock = FileLock::beforeOpening(place.directory.get(), place.name, shownPath_, notice);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    lock_ = std::move(*lock);
    struct stat status {};
    if (::fstatat(place.directory.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return failWithErrno("open", shownPath_);
    }
    if (auto regular = requireRegularFile(status, shownPath_); !regular) {
        return regular;
    }
    file_ = FileDescriptor(openForUpdateAt(place.directory.get(), place.name, writeError_));
    if (!file_.valid()) {
        return failWithErrno("open", shownPath_);
    }
    target_ = place.shown;
    directory_ = place.directory.get();
    name_ = place.name;
    return FileLock::onceOpen(file_.get(), shownPath_, notice);
}

// The name in the directory that was held open all along, not the path
// again, which could lead elsewhere by now.
Result<bool> LockedFile::readStatusOfTheFileThere(const Place& place) {
    if (::fstat(file_.get(), &status_) != 0) {
        return failWithErrno("read", shownPath_);
    }
    if (auto regular = requireRegularFile(status_, shownPath_); !regular) {
        return std::unexpected(regular.error());
    }
    struct stat now {};
    if (::fstatat(place.directory.get(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        return failWithErrno("open", shownPath_);
    }
    return identityIn(now) == identityIn(status_);
}

namespace {

// How often the run goes round again before it gives up. A file that was
// replaced while the run waited has no name left (another run's rename took
// it): each such round is a turn another run completed, and a queue of runs
// takes as many. A file that still has its name while the name shows
// another file is a file system whose identities change from one look to
// the next (some FUSE ones), which no number of rounds mends.
constexpr int turnsWaitedFor = 1000;
constexpr int changesWithoutATurn = 4;

} // namespace

Result<LockedFile> LockedFile::open(const Place& place, const ReplacementHooks& hooks) {
    const LockWaitNotice notice = [&hooks](std::string_view shown) { hooks.noticeLongWait(shown); };
    int changes = 0;
    for (int round = 0; round < turnsWaitedFor && changes < changesWithoutATurn; ++round) {
        LockedFile locked;
        locked.shownPath_ = place.shown;
        if (auto opened = locked.lockAndOpen(place, notice); !opened) {
            return std::unexpected(opened.error());
        }
        auto there = locked.readStatusOfTheFileThere(place);
        if (!there || *there) {
            return there ? Result<LockedFile>(std::move(locked)) : std::unexpected(there.error());
        }
        changes += locked.status_.st_nlink > 0 ? 1 : 0;
    }
    return failAt("lock", place.shown, "the file kept changing while the run waited for its lock");
}

std::uint64_t LockedFile::size() const {
    return static_cast<std::uint64_t>(status_.st_size);
}

bool LockedFile::hasOtherLinks() const {
    return status_.st_nlink > 1;
}

// A rename replaces the name, not the open file, whose lock stays held.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
void LockedFile::letRenameOver() {}

// Windows' counterpart uses the object; here the file was never let go.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Result<void> LockedFile::openAgainIfLetGo() {
    return {};
}

} // namespace mkc
