#include "platform/fs/replace/file_lock.hpp"
#include "platform/fs/replace/posix_storage.hpp"

#include <cerrno>
#include <sys/file.h>

namespace mkc {

// flock(2) on the open file: the lock goes with the file's last close, so
// nothing of it outlives a run that was killed.
FileLock::~FileLock() = default;

Result<FileLock> FileLock::beforeOpening(const NativePath& /*fullPath*/,
                                         std::string_view /*shownPath*/) {
    return FileLock();
}

// A file system that cannot lock (some network and FUSE ones) leaves the
// run unserialised, as it always was there.
Result<void> FileLock::onceOpen(NativeHandle file, std::string_view shownPath) {
    while (::flock(file, LOCK_EX) != 0) {
        if (errno == ENOLCK || isUnsupported(errno)) {
            return {};
        }
        if (errno != EINTR) {
            return failAt("lock", shownPath, errnoReason(errno));
        }
    }
    return {};
}

} // namespace mkc
