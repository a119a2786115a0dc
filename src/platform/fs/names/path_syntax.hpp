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

// A path that names the same file whatever the current directories are:
// on Windows from a drive's root ("C:\x") or a UNC share ("\\server\x"),
// where "\x" (the current drive) and "C:x" (that drive's current
// directory) are rooted but not this; elsewhere any rooted path.
constexpr bool isFullyQualifiedPath(std::string_view path) {
#ifdef _WIN32
    const bool letter =
        !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    const bool drive = path.size() >= 3 && letter && path[1] == ':' && isPathSeparator(path[2]);
    const bool share = path.size() >= 2 && isPathSeparator(path[0]) && isPathSeparator(path[1]);
    return drive || share;
#else
    return isRootedPath(path);
#endif
}

} // namespace mkc
