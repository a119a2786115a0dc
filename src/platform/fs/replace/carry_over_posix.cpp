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
bool copyInodeFlags([[maybe_unused]] int from, [[maybe_unused]] int to) {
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
    return true;
#endif
}

// What an XFS (or ext4 with project quotas) file has beyond inode flags:
// its project ID and extent-size hint. A new file takes its directory's,
// which need not be the original's, and giving it the original's takes a
// privilege; so they must already agree. True where there are none.
bool sameProjectAndExtentSize([[maybe_unused]] int from, [[maybe_unused]] int to) {
#ifdef FS_IOC_FSGETXATTR
    struct fsxattr original {};
    if (::ioctl(from, FS_IOC_FSGETXATTR, &original) != 0) {
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
    }
    struct fsxattr copy {};
    if (::ioctl(to, FS_IOC_FSGETXATTR, &copy) != 0) {
        return false;
    }
    constexpr unsigned extentSizeFlags = FS_XFLAG_EXTSIZE | FS_XFLAG_EXTSZINHERIT;
    return original.fsx_projid == copy.fsx_projid && original.fsx_extsize == copy.fsx_extsize &&
           ((original.fsx_xflags ^ copy.fsx_xflags) & extentSizeFlags) == 0;
#else
    return true;
#endif
}

} // namespace

Result<Way> TemporaryFile::carryOver() {
    const struct stat& status = original_.status();
    // Root can give any owner; anyone else only their own, so a file of
    // someone else's stays theirs by being written in place.
    if (::fchown(file_.get(), status.st_uid, status.st_gid) != 0) {
        return Way::inPlace;
    }
    // Every attribute the run can see is carried. One it cannot see at all
    // (trusted.* without CAP_SYS_ADMIN) belongs to whoever set it and is not
    // carried, as with every tool that replaces a file by rename: an ordinary
    // user's run keeps the one-step replacement instead.
    const bool everything = copyExtendedAttributes(original_.handle(), file_.get()) &&
                            copyInodeFlags(original_.handle(), file_.get()) &&
                            sameProjectAndExtentSize(original_.handle(), file_.get());
    return everything ? Way::rename : Way::inPlace;
}

// A write clears the set-user-ID and set-group-ID bits and the file
// capability, so they are given once the content is in. The mode after
// the ACL, which the attributes brought: with an ACL the mode's group bits
// are its mask, the same as the original's. A mode the system would not
// give in full (a set-group-ID bit for a group the user is not in) sends
// the write in place.
Result<Way> TemporaryFile::carryOverAfterContent() {
    const mode_t mode = original_.status().st_mode & 07777;
    if (::fchmod(file_.get(), mode) != 0) {
        const int error = errno;
        return failWithSystemError("chmod", shownCopyName(original_, name_), error);
    }
    struct stat given {};
    if (::fstat(file_.get(), &given) != 0 || (given.st_mode & 07777) != mode) {
        return Way::inPlace;
    }
    return copyFileCapability(original_.handle(), file_.get()) ? Way::rename : Way::inPlace;
}

} // namespace mkc
