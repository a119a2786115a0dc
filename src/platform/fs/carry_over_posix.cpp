#include "platform/fs/temporary_file.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

namespace mkc {
namespace {

#ifdef __linux__
// The names of the file's extended attributes; nullopt when they cannot
// be listed. A file system without them has none.
std::optional<std::vector<std::string>> attributeNames(int file) {
    ssize_t listSize = ::flistxattr(file, nullptr, 0);
    if (listSize <= 0) {
        if (listSize == 0 || errno == ENOTSUP) {
            return std::vector<std::string>{};
        }
        return std::nullopt;
    }
    std::vector<char> list(static_cast<std::size_t>(listSize));
    listSize = ::flistxattr(file, list.data(), list.size());
    if (listSize < 0) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(listSize);) {
        names.emplace_back(list.data() + at);
        at += names.back().size() + 1;
    }
    return names;
}

bool copyAttribute(int from, int to, const std::string& name, std::vector<char>& value) {
    const ssize_t valueSize = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (valueSize < 0) {
        return false;
    }
    value.resize(static_cast<std::size_t>(valueSize));
    const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    return got >= 0 &&
           ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) == 0;
}
#endif

// Every extended attribute of `from`, which on Linux includes the POSIX ACL
// and the security label, and none that `from` lacks: a new file takes an
// ACL from its directory's default ACL, which the original may not have had
// (that ACL would let others write it). False when one cannot be copied or
// removed.
bool copyExtendedAttributes(int from, int to) {
#ifdef __linux__
    const auto wanted = attributeNames(from);
    const auto inherited = attributeNames(to);
    if (!wanted || !inherited) {
        return false;
    }
    for (const std::string& name : *inherited) {
        if (std::find(wanted->begin(), wanted->end(), name) == wanted->end() &&
            ::fremovexattr(to, name.c_str()) != 0) {
            return false;
        }
    }
    std::vector<char> value;
    return std::all_of(wanted->begin(), wanted->end(), [&](const std::string& name) {
        return copyAttribute(from, to, name, value);
    });
#else
    static_cast<void>(from);
    static_cast<void>(to);
    return true;
#endif
}

// The inode flags a user may set with chattr(1) on a file (s, u, c, S, d, A,
// m, j, t, C, x): the original's, and none that the new file took from its
// directory. Append-only and immutable are left out, as a file with either
// cannot be written at all. False when they cannot be made the same.
bool copyInodeFlags(int from, int to) {
#ifdef __linux__
    constexpr unsigned carried = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL |
                                 FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL |
                                 FS_NOTAIL_FL | FS_NOCOW_FL | FS_DAX_FL;
    // The kernel reads and writes an int, whatever the ioctl's declared type.
    int original = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &original) != 0) {
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == ENOSYS; // no flags here
    }
    int copy = 0;
    if (::ioctl(to, FS_IOC_GETFLAGS, &copy) != 0) {
        return false;
    }
    const auto differing =
        (static_cast<unsigned>(original) ^ static_cast<unsigned>(copy)) & carried;
    if (differing == 0) {
        return true;
    }
    int wanted = static_cast<int>(static_cast<unsigned>(copy) ^ differing);
    if (::ioctl(to, FS_IOC_SETFLAGS, &wanted) != 0 || ::ioctl(to, FS_IOC_GETFLAGS, &copy) != 0) {
        return false;
    }
    return ((static_cast<unsigned>(original) ^ static_cast<unsigned>(copy)) & carried) == 0;
#else
    static_cast<void>(from);
    static_cast<void>(to);
    return true;
#endif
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
        return failAt("chmod", path_, errnoReason(errno));
    }
    const bool everything = copyExtendedAttributes(original.handle(), file_.get()) &&
                            copyInodeFlags(original.handle(), file_.get());
    return everything ? CarriedOver::everything : CarriedOver::writeInPlaceInstead;
}

} // namespace mkc
