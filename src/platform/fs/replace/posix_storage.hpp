// The POSIX calls whose meaning differs between Linux and macOS, one small
// function each, so that the rest of the file layer is the same on both.
// Each returns 0 (or true) when it did what it says; the caller decides
// what a failure means.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace mkc {

// Whether an errno says that the file system does not do what was asked:
// ENOTSUP or EOPNOTSUPP, one value on Linux but two on macOS, whose calls
// use either.
bool isUnsupported(int error);

// Brings the file's data and size to the storage device, past its cache:
// fsync on Linux; on macOS, whose fsync leaves the data in the drive's
// cache, F_FULLFSYNC. 0, or the errno.
int syncToStorage(int file);

// Reserves the blocks of the whole of the file grown from `oldSize` to
// `newSize` bytes, the holes of a sparse one included, and makes it that
// long, without touching its first `oldSize` bytes: fallocate on Linux, F_PREALLOCATE and ftruncate
// on macOS. 0, or the errno; EOPNOTSUPP where the file system cannot reserve ahead, and the file
// keeps its old size.
int reserveAhead(int file, off_t oldSize, off_t newSize);

// Gives `to` every extended attribute and the ACL of `from`, and none that
// `from` lacks (a new file may inherit an ACL from its directory). False
// when that cannot be done. A file system without them has none to lose.
bool copyExtendedAttributes(int from, int to);

// Gives `to` the file capability of `from` (security.capability), which a
// write to `to` removes; none where `from` has none. False when that
// cannot be done.
bool copyFileCapability(int from, int to);

// The file's capability: nullopt for none (or a system without them),
// false when it cannot be read.
bool readFileCapability(int file, std::optional<std::string>& capability);
bool setFileCapability(int file, const std::string& capability);

} // namespace mkc
