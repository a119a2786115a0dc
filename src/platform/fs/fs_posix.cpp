#include "platform/byte_io.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/place/own_links_posix.hpp"
#include "platform/fs/replace/native_file.hpp"
#include "platform/posix_descriptor.hpp"

#include <algorithm>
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

namespace {

// Whether the parts name no directory below where they start ("", "/.").
bool onlyHere(std::string_view parts) {
    for (std::size_t at = 0; at < parts.size();) {
        const std::size_t end = std::min(parts.find('/', at), parts.size());
        if (end > at && parts.substr(at, end - at) != ".") {
            return false;
        }
        at = end + 1;
    }
    return true;
}

// The directory that will hold the last part of `path`, reached through
// own links only where it lies below the typed part; the working
// directory, with `name` the whole path, where it is the typed part itself.
Result<FileDescriptor> parentBelowTyped(std::string_view fullPath, std::size_t typedSize,
                                        std::string& name) {
    std::string_view below = fullPath.substr(typedSize);
    while (below.ends_with('/')) {
        below.remove_suffix(1);
    }
    const std::size_t slash = below.rfind('/');
    if (slash == std::string_view::npos || onlyHere(below.substr(0, slash))) {
        name = std::string(fullPath);
        return FileDescriptor();
    }
    const std::string_view parentPath = fullPath.substr(0, typedSize + slash);
    name = std::string(below.substr(slash + 1));
    auto reached = openThroughOwnLinks(
        parentPath, typedSize, true,
        [](int directory, const std::string& part, const struct stat* /*status*/) {
            return ::openat(directory, part.c_str(), directoryOnly);
        },
        "mkdir", fullPath);
    if (!reached) {
        return std::unexpected(reached.error());
    }
    return std::move(reached->file);
}

} // namespace

Result<void> makeDirectory(std::string_view path, std::string_view typedDirectory) {
    const std::size_t typedSize = path.starts_with(typedDirectory) ? typedDirectory.size() : 0;
    std::string name;
    auto parent = parentBelowTyped(path, typedSize, name);
    if (!parent) {
        return std::unexpected(parent.error());
    }
    const int at = parent->valid() ? parent->get() : AT_FDCWD;
    if (::mkdirat(at, name.c_str(), 0755) != 0) {
        const int error = errno;
        struct stat status {};
        if (error == EEXIST && ::fstatat(at, name.c_str(), &status, 0) == 0 &&
            S_ISDIR(status.st_mode)) {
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
        "open", path);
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
