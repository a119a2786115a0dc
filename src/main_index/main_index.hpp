// Registration of a component in the target directory's index.ts.
#pragma once

#include "error.hpp"
#include "platform/fs/place/place.hpp"

#include <string_view>

namespace mkc {

// A UTF-8 byte-order mark, as Windows editors save one: it is one only as
// the file's first bytes, so the export line goes right after it.
inline constexpr std::string_view byteOrderMark = "\xef\xbb\xbf";

// Where <target>/index.ts is, shown as `shown`: walked from the target
// directory held open, as every file below it is (platform/fs/place/place.hpp).
Result<Place> mainIndexPlace(const NativeDirectory& target, std::string_view shown);

// Puts `exportLine` and one LF at the top of the main index, after a
// leading byteOrderMark, unless the line is present anywhere in it already
// (an exact byte match, not only as a whole line); the old bytes follow the
// added line unchanged. Never creates the main index. `mainIndex` is where
// mainIndexPlace found it, or why it could not.
Result<void> updateMainIndex(const Result<Place>& mainIndex, std::string_view exportLine);

} // namespace mkc
