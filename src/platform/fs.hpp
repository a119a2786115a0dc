// The file-system operations a run needs, each reporting failures as
// "<operation> <path>: <the system's reason>" with the path as given.
#pragma once

#include "error.hpp"

#include <string>
#include <string_view>

namespace mkc {

enum class PathState {
    present, // the status query succeeded, whatever the path is
    missing, // the system says the path (or a parent) does not exist
    unknown, // the query failed for another reason
};

PathState queryPath(std::string_view path);

// One level, mode 0755 before the umask.
Result<void> makeDirectory(std::string_view path);

// Creates or truncates the file (mode 0666 before the umask for a new one)
// and writes exactly these bytes.
Result<void> writeWholeFile(std::string_view path, std::string_view bytes);

// `spareCapacity` bytes are kept free in the result for the caller to grow
// it without another allocation.
Result<std::string> readWholeFile(std::string_view path, std::size_t spareCapacity = 0);

// Gives an existing file new content without ever leaving it truncated or
// half-written: the bytes go to a temporary file beside the real file
// (through a symlink, to its target) that then takes its place. On failure
// the file keeps its old content and no temporary file is left.
Result<void> replaceWholeFile(std::string_view path, std::string_view bytes);

} // namespace mkc
