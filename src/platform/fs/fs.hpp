// The file-system operations a run needs, each reporting failures as
// "<operation> <path>: <the system's reason>" with the path as given.
#pragma once

#include "error.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace mkc {

enum class PathState {
    present, // the status query succeeded, whatever the path is
    missing, // the system says the path (or a parent) does not exist
    unknown, // the query failed for another reason
};

PathState queryPath(std::string_view path);

// One level, mode 0755 before the umask. A directory that appeared at the
// path meanwhile (a parallel run making the same component) counts as made.
Result<void> makeDirectory(std::string_view path);

// Creates or truncates the file (mode 0666 before the umask for a new one)
// and writes exactly these bytes.
Result<void> writeWholeFile(std::string_view path, std::string_view bytes);

// Makes the bytes to put in front of a file's content from that content;
// empty bytes leave the file as it is.
using MakeHead = std::function<std::string(std::string_view content)>;

// Puts `makeHead(content)` in front of the content of the existing regular
// file at `path` (through symlinks, the file they lead to). Runs that do
// this to one file at the same time take turns, each seeing what the one
// before it wrote. Anything but a regular file is refused before a byte is
// read. The file is replaced through a temporary file beside it where a
// rename keeps everything the file has (links, owner, attributes), and is
// otherwise rewritten in place after its new size was reserved. On failure
// the file keeps its content and no temporary file is left, also when the
// run is interrupted.
Result<void> prependToFile(std::string_view path, const MakeHead& makeHead);

} // namespace mkc
