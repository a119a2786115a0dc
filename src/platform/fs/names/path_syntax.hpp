// How this platform spells paths, as plain string tests: where a path's
// root ends, the one parse that every caller asks.
#pragma once

#include "platform/fs/names/file_names.hpp"

#include <cstddef>
#include <string_view>

namespace mkc {

enum class RootKind {
    none,          // "x": from the working directory
    rooted,        // "/x"; on Windows "\x", the working directory's drive
    driveRelative, // "C:x": from that drive's current directory
    drive,         // "C:\x"
    share,         // "\\server\share\x", and the device paths "\\.\x"
    verbatim,      // "\\?\C:\x": taken as it stands, "/" is no separator
};

// The root of a path and how many of its characters it takes.
struct PathRoot {
    RootKind kind = RootKind::none;
    std::size_t length = 0;
};

namespace path_syntax_detail {

template <typename Char> constexpr bool isWindowsSeparator(Char c) {
    return c == Char('/') || c == Char('\\');
}

template <typename Char> constexpr bool isAsciiLetter(Char c) {
    return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

template <typename Char> constexpr bool isVerbatim(std::basic_string_view<Char> path) {
    return path.size() >= 4 && path[0] == Char('\\') && path[1] == Char('\\') &&
           path[2] == Char('?') && path[3] == Char('\\');
}

// Past the next separator at or after `from`, or the end.
template <typename Char>
constexpr std::size_t pastSeparator(std::basic_string_view<Char> path, std::size_t from) {
    while (from < path.size() && !isWindowsSeparator(path[from])) {
        ++from;
    }
    return from < path.size() ? from + 1 : from;
}

// Windows' rules: a letter before ':' names a drive (as .NET reads a
// path; "1:" is no drive, and a directory of that name is joined to as any
// other). A share's root runs through its server and share names and the
// separator after each, where there is one; a verbatim path's through the
// next "\" after "\\?\" (its drive "C:", or "UNC"), or to its end.
template <typename Char> constexpr PathRoot windowsRootOf(std::basic_string_view<Char> path) {
    if (isVerbatim(path)) {
        const std::size_t separator = path.find(Char('\\'), 4);
        return {RootKind::verbatim,
                separator == std::basic_string_view<Char>::npos ? path.size() : separator + 1};
    }
    const bool leadingSeparator = !path.empty() && isWindowsSeparator(path[0]);
    if (leadingSeparator && path.size() >= 2 && isWindowsSeparator(path[1])) {
        return {RootKind::share, pastSeparator(path, pastSeparator(path, 2))};
    }
    if (leadingSeparator) {
        return {RootKind::rooted, 1};
    }
    if (path.size() < 2 || !isAsciiLetter(path[0]) || path[1] != Char(':')) {
        return {};
    }
    return path.size() >= 3 && isWindowsSeparator(path[2]) ? PathRoot{RootKind::drive, 3}
                                                           : PathRoot{RootKind::driveRelative, 2};
}

} // namespace path_syntax_detail

// Windows' rules, checkable on every system.
constexpr PathRoot windowsRootOf(std::string_view path) {
    return path_syntax_detail::windowsRootOf(path);
}
constexpr PathRoot windowsRootOf(std::wstring_view path) {
    return path_syntax_detail::windowsRootOf(path);
}

// The rules of the system this program runs on: Windows', or a leading "/".
constexpr PathRoot rootOf(std::string_view path) {
#ifdef _WIN32
    return windowsRootOf(path);
#else
    return !path.empty() && isPathSeparator(path.front()) ? PathRoot{RootKind::rooted, 1}
                                                          : PathRoot{};
#endif
}

// A path that names the same file from any working directory, or (on
// Windows) that a prefix would break: "/x"; on Windows also "\x", "\\server\x",
// "C:\x" and the drive-relative "C:x".
constexpr bool isRootedPath(std::string_view path) {
    return rootOf(path).kind != RootKind::none;
}

// A path that names the same file whatever the current directories are:
// on Windows from a drive's root ("C:\x") or a UNC share ("\\server\x"),
// where "\x" (the current drive) and "C:x" (that drive's current
// directory) are rooted but not this; elsewhere any rooted path.
constexpr bool isFullyQualifiedPath(std::string_view path) {
#ifdef _WIN32
    const RootKind kind = rootOf(path).kind;
    return kind == RootKind::drive || kind == RootKind::share || kind == RootKind::verbatim;
#else
    return isRootedPath(path);
#endif
}

} // namespace mkc
