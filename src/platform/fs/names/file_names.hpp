// What this system does to a file name: which bytes separate the parts of
// a path, and which names it would not keep as they are spelled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mkc {

// "/" everywhere; Windows takes "\" as well.
#ifdef _WIN32
inline constexpr std::string_view pathSeparators = "/\\";
#else
inline constexpr std::string_view pathSeparators = "/";
#endif

constexpr bool isPathSeparator(char c) {
    return pathSeparators.find(c) != std::string_view::npos;
}

// Why Windows would not make a file of exactly this name (one part of a
// path, UTF-8), or nothing when it would: it refuses the characters
// <>:"|?* and control characters, drops a dot or a space at the end of a
// name, and opens a device for a reserved name, with any extension.
// Windows' own rules, checkable on every system.
std::optional<std::string> windowsChangesName(std::string_view name);

// The same for the system this program runs on: windowsChangesName on
// Windows, and nothing elsewhere, where a name is kept byte for byte.
std::optional<std::string> systemChangesName(std::string_view name);

} // namespace mkc
