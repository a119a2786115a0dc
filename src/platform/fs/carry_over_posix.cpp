#include "platform/fs/posix_storage.hpp"
#include "platform/fs/temporary_file.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace mkc {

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
