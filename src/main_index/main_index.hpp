// Registration of a component in the target directory's index.ts.
#pragma once

#include "error.hpp"
#include "platform/fs/place/place.hpp"

#include <string>
#include <string_view>

namespace mkc {

// A UTF-8 byte-order mark, as Windows editors save one: it is one only as
// the file's first bytes, so the export line goes right after it.
inline constexpr std::string_view byteOrderMark = "\xef\xbb\xbf";

// What goes in front of the content, after a leading byteOrderMark: the
// export line and one LF, or nothing when the line is already present
// anywhere in it (an exact byte match, not only as a whole line). The old
// bytes follow the added line unchanged.
std::string exportLineToAdd(std::string_view content, std::string_view exportLine);

// Where <target>/index.ts is: walked from the target directory held open,
// as every file below it is (platform/fs/place/place.hpp).
Result<Place> mainIndexPlace(const NativeDirectory& target, std::string_view targetDirectory);

// Adds the component's export line at the top of the main index unless it
// is there already. Never creates the main index. `mainIndex` is where
// mainIndexPlace found it, or why it could not.
Result<void> updateMainIndex(std::string_view componentName, const Result<Place>& mainIndex);

} // namespace mkc
