#include "platform/byte_io.hpp"
#include "platform/fs/file_to_fill.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/identity/file_identity.hpp"
#include "platform/fs/replace/native_file.hpp"
#include "platform/posix_descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mkc {

PathState queryPath(std::string_view path) {
    struct stat status {};
    if (::stat(std::string(path).c_str(), &status) == 0) {
        return PathState::present;
    }
    return errno == ENOENT ? PathState::missing : PathState::unknown;
}

Result<void> makeDirectoryAt(const Place& place) {
    if (::mkdirat(place.directory.get(), place.name.c_str(), 0755) != 0 && errno != EEXIST) {
        return failAt("mkdir", place.shown, errnoReason(errno));
    }
    return {};
}

// Never truncated here: that waits until the file is known to be a regular
// one, and the caller has compared it with what it must not be. Read and
// write, so that a FIFO opens without a reader and without blocking, to be
// refused.
Result<FileToFill> openFileOnce(const Place& place) {
    constexpr int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    FileDescriptor file(::openat(place.directory.get(), place.name.c_str(), flags, 0666));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        return failAt("open", place.shown, errnoReason(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return failAt("open", place.shown, "Not a regular file");
    }
    return FileToFill{std::move(file), identityIn(status), status.st_size == 0,
                      status.st_nlink > 1};
}

Result<void> removeLinkedName(const Place& place) {
    if (::unlinkat(place.directory.get(), place.name.c_str(), 0) != 0 && errno != ENOENT) {
        return failAt("remove", place.shown + " (it has other links)", errnoReason(errno));
    }
    return {};
}

Result<void> fillFile(FileToFill& file, std::string_view bytes, std::string_view shown) {
    if (!file.empty && ::ftruncate(file.file.get(), 0) != 0) {
        return failAt("write", shown, errnoReason(errno));
    }
    if (auto written = writeAll(file.file.get(), bytes, shown); !written) {
        return written;
    }
    return closeAfterWrite(file.file, shown);
}

} // namespace mkc
