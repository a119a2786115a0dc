#include "platform/byte_io.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/native_file.hpp"
#include "platform/fs/own_links_posix.hpp"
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

Result<void> writeWholeFile(std::string_view path, std::string_view bytes,
                            std::string_view typedDirectory) {
    const std::size_t typedSize = path.starts_with(typedDirectory) ? typedDirectory.size() : 0;
    auto reached = openThroughOwnLinks(
        path, typedSize, false,
        [](int directory, const std::string& name, const struct stat* /*status*/) {
            return ::openat(directory, name.c_str(),
                            O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        },
        path);
    if (!reached) {
        return std::unexpected(reached.error());
    }
    FileDescriptor& file = reached->file;
    if (auto written = writeAll(file.get(), bytes, path); !written) {
        return written;
    }
    return closeAfterWrite(file, path);
}

} // namespace mkc
