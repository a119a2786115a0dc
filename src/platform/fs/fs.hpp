// The file-system operations a run needs, each acting at a Place that the
// walk yielded (place/place.hpp) and reporting failures as
// "<operation> <path>: <the system's reason>" with the path as formed.
#pragma once

#include "error.hpp"
#include "platform/fs/native_types.hpp"
#include "platform/fs/place/place.hpp"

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

// Makes the directory at `place`, one level, mode 0755 before the umask.
// An entry that is there already (a parallel run making the same
// component) is left for the walk into it to judge.
Result<void> makeDirectoryAt(const Place& place);

// The file at `place`, created (mode 0666 before the umask) or opened,
// nothing written yet: a regular file, or refused with "open <shown>: Not a
// regular file" (a FIFO, a device), never blocking on the open.
Result<NativeFile> openFileToFill(const Place& place);

// Makes `bytes` the whole content of a file openFileToFill gave, and closes it.
Result<void> fillFile(NativeFile& file, std::string_view bytes, std::string_view shown);

// Makes the bytes to put in front of a file's content from that content;
// empty bytes leave the file as it is.
using MakeHead = std::function<std::string(std::string_view content)>;

// Puts `makeHead(content)` in front of the content of the existing regular
// file at `place`. Runs that do
// this to one file at the same time take turns, each seeing what the one
// before it wrote. Anything but a regular file is refused before a byte is
// read. The file is replaced through a temporary file beside it where a
// rename keeps everything the file has (links, owner, attributes), and is
// otherwise rewritten in place after its new size was reserved. On failure
// the file keeps its content and no temporary file is left, also when the
// run is interrupted.
Result<void> prependToFile(const Place& place, const MakeHead& makeHead);

} // namespace mkc
