#include "platform/fs/replace/posix_storage.hpp"
#include "platform/fs/replace/temporary_file.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace mkc {
namespace {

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
