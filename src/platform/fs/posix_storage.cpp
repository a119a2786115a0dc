#include "platform/fs/posix_storage.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#ifdef __APPLE__
#include <copyfile.h>
#endif

namespace mkc {

bool isUnsupported(int error) {
#if ENOTSUP == EOPNOTSUPP
    return error == ENOTSUP;
#else
    return error == ENOTSUP || error == EOPNOTSUPP;
#endif
}

int syncToStorage(int file) {
#ifdef __APPLE__
    // macOS's fsync hands the data to the drive, which may hold it in its
    // cache past a power loss (fsync(2)); F_FULLFSYNC asks the drive to
    // flush it, as SQLite and Chromium do. Where the file system refuses
    // the request (some network and FUSE ones), fsync is what there is.
    if (::fcntl(file, F_FULLFSYNC) == 0) {
        return 0;
    }
#endif
    return ::fsync(file) == 0 ? 0 : errno;
}

#ifdef __APPLE__
namespace {

// F_PREALLOCATE, contiguous where the volume has the room, else anywhere,
// as Firefox's and LLVM's file writers do. The blocks are reserved past the
// file's physical end and its size stays as it was.
int preallocate(int file, off_t bytes) {
    for (const int flags : {F_ALLOCATECONTIG | F_ALLOCATEALL, F_ALLOCATEALL}) {
        fstore_t request{};
        request.fst_flags = static_cast<unsigned int>(flags);
        request.fst_posmode = F_PEOFPOSMODE;
        request.fst_offset = 0;
        request.fst_length = bytes;
        int result = 0;
        do {
            result = ::fcntl(file, F_PREALLOCATE, &request);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            return 0;
        }
        if (errno != ENOSPC) {
            break; // anywhere would fail the same way
        }
    }
    return isUnsupported(errno) ? EOPNOTSUPP : errno;
}

} // namespace
#endif

int reserveAhead(int file, off_t oldSize, off_t newSize) {
#if defined(__linux__)
    int error = 0;
    do {
        error = ::fallocate(file, 0, oldSize, newSize - oldSize) == 0 ? 0 : errno;
    } while (error == EINTR);
    return error;
#elif defined(__APPLE__)
    if (const int error = preallocate(file, newSize - oldSize); error != 0) {
        return error;
    }
    // The new size, over the blocks just reserved.
    return ::ftruncate(file, newSize) == 0 ? 0 : errno;
#else
    static_cast<void>(file);
    static_cast<void>(oldSize);
    static_cast<void>(newSize);
    return EOPNOTSUPP;
#endif
}

bool copyExtendedAttributes(int from, int to) {
#if defined(__linux__)
    // On Linux the POSIX ACL and the security label are extended attributes too.
    ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0) {
        return listSize == 0 || isUnsupported(errno);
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
    return true;
#elif defined(__APPLE__)
    // The ACL and every extended attribute (Finder tags, quarantine and
    // provenance among them), copied by the system's own copyfile(3). One it
    // cannot set (a protected one) fails the copy.
    return ::fcopyfile(from, to, nullptr, COPYFILE_ACL | COPYFILE_XATTR) == 0;
#else
    static_cast<void>(from);
    static_cast<void>(to);
    return true;
#endif
}

} // namespace mkc
