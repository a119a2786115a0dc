// How this platform spells paths, as plain string tests.
#pragma once

#include "platform/fs/names/file_names.hpp"

#include <string_view>

namespace mkc {

// A path that names the same file from any working directory, or (on
// Windows) that a prefix would break: "/x"; on Windows also "\x", "\\server\x",
// "C:\x" and the drive-relative "C:x".
constexpr bool isRootedPath(std::string_view path) {
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') {
        return true;
    }
#endif
    return !path.empty() && isPathSeparator(path.front());
}

} // namespace mkc
