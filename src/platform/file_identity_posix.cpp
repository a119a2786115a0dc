/*
 * Reads a file's identity from its device and inode numbers, by path with stat or by open
 * descriptor with fstat.
 */
#include "platform/file_identity.hpp"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace mkc {

FileIdentity identityIn(const struct stat& status) {
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

Result<FileIdentity> identityAt(std::string_view path) {
    struct stat status {};
    // The view need not end in a null byte, which stat requires, hence the copy.
    if (::stat(std::string(path).c_str(), &status) != 0) {
        return failAt("open", path, errnoReason(errno));
    }
    return identityIn(status);
}

std::optional<FileIdentity> identityOf(const NativeFile& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return std::nullopt;
    }
    return identityIn(status);
}

} // namespace mkc
