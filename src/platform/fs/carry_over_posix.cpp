#include "platform/fs/temporary_file.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace mkc {
namespace {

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

Result<CarriedOver> TemporaryFile::carryOver(const LockedFile& original) {
    const struct stat& status = original.status();
    // Root can give any owner; anyone else only their own, so a file of
    // someone else's stays theirs by being written in place.
    if (::fchown(file_.get(), status.st_uid, status.st_gid) != 0) {
        return CarriedOver::writeInPlaceInstead;
    }
    // The mode before the attributes: the ACL, if any, then sets its mask.
    if (::fchmod(file_.get(), status.st_mode & 07777) != 0) {
        return failAt("write", shownPath_, errnoReason(errno));
    }
    return copyExtendedAttributes(original.handle(), file_.get())
               ? CarriedOver::everything
               : CarriedOver::writeInPlaceInstead;
}

} // namespace mkc
