#include "platform/fs/replace/posix_storage.hpp"

#include "platform/retry.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#ifdef __APPLE__
#include <copyfile.h>
#include <sys/acl.h>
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
        if (retryAfterSignal(-1, ::fcntl, file, F_PREALLOCATE, &request) == 0) {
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

int reserveAhead([[maybe_unused]] int file, [[maybe_unused]] off_t oldSize,
                 [[maybe_unused]] off_t newSize) {
#if defined(__linux__)
    // From 0, not from the old end: a sparse file's holes take blocks too
    // once the old bytes move up over them. The allocated ranges and the
    // data are left as they are.
    return retryAfterSignal(-1, ::fallocate, file, 0, off_t{0}, newSize) == 0 ? 0 : errno;
#elif defined(__APPLE__)
    if (const int error = preallocate(file, newSize - oldSize); error != 0) {
        return error;
    }
    // The new size, over the blocks just reserved.
    return ::ftruncate(file, newSize) == 0 ? 0 : errno;
#else
    return EOPNOTSUPP;
#endif
}

#ifdef __linux__
namespace {

// The names of the file's extended attributes; nullopt when they cannot
// be listed. A file system without them has none.
std::optional<std::vector<std::string>> attributeNames(int file) {
    ssize_t listSize = ::flistxattr(file, nullptr, 0);
    if (listSize <= 0) {
        if (listSize == 0 || isUnsupported(errno)) {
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

} // namespace
#endif

#ifdef __APPLE__
namespace {

// The file's extended ACL as text, empty for none; nullopt when it cannot
// be read.
std::optional<std::string> aclText(int file) {
    acl_t acl = ::acl_get_fd_np(file, ACL_TYPE_EXTENDED);
    if (acl == nullptr) {
        return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
    }
    ssize_t length = 0;
    char* text = ::acl_to_text(acl, &length);
    ::acl_free(acl);
    if (text == nullptr) {
        return std::nullopt;
    }
    std::string copy(text, static_cast<std::size_t>(length));
    ::acl_free(text);
    return copy;
}

} // namespace
#endif

bool copyExtendedAttributes([[maybe_unused]] int from, [[maybe_unused]] int to) {
#if defined(__linux__)
    // On Linux the POSIX ACL and the security label are extended attributes
    // too. A new file takes an ACL from its directory's default ACL, which
    // the original may not have had (that ACL would let others write it), so
    // what `from` lacks is removed.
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
#elif defined(__APPLE__)
    // The ACL and every extended attribute (Finder tags, quarantine and
    // provenance among them), copied by the system's own copyfile(3); one it
    // cannot set (a protected one) fails the copy. A new file also takes the
    // inheritable entries of its directory's ACL, which copyfile keeps:
    // unless the two ACLs then read the same, the copy does not count.
    if (::fcopyfile(from, to, nullptr, COPYFILE_ACL | COPYFILE_XATTR) != 0) {
        return false;
    }
    const auto original = aclText(from);
    return original && original == aclText(to);
#else
    return true;
#endif
}

bool readFileCapability([[maybe_unused]] int file, std::optional<std::string>& capability) {
    capability.reset();
#ifdef __linux__
    constexpr const char* name = "security.capability";
    std::string value(64, '\0');
    ssize_t size = ::fgetxattr(file, name, value.data(), value.size());
    if (size < 0 && errno == ERANGE) {
        size = ::fgetxattr(file, name, nullptr, 0);
        value.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        size = ::fgetxattr(file, name, value.data(), value.size());
    }
    if (size < 0) {
        return errno == ENODATA || isUnsupported(errno);
    }
    value.resize(static_cast<std::size_t>(size));
    capability = std::move(value);
#else
#endif
    return true;
}

bool setFileCapability([[maybe_unused]] int file, [[maybe_unused]] const std::string& capability) {
#ifdef __linux__
    return ::fsetxattr(file, "security.capability", capability.data(), capability.size(), 0) == 0;
#else
    return false;
#endif
}

bool copyFileCapability(int from, int to) {
    std::optional<std::string> capability;
    if (!readFileCapability(from, capability)) {
        return false;
    }
    return !capability || setFileCapability(to, *capability);
}

} // namespace mkc
