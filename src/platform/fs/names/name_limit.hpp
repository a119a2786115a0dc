// How long a file name the file system of a directory keeps.
#pragma once

#include "platform/native_types.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace mkc {

struct NameLength {
    std::size_t length; // of the name, in `unit`s
    std::size_t limit;  // the longest name the file system keeps
    std::string_view unit;
};

// Set when a file named `name` in `directory` would be longer than its file
// system keeps (pathconf's _PC_NAME_MAX in bytes on POSIX, 255 UTF-16
// units on Windows); nothing when it fits, and on POSIX when the directory
// cannot say (it may not exist, which creating the component then reports).
std::optional<NameLength> nameLengthOver(std::string_view directory, std::string_view name);

// The same asked of a directory held open (fpathconf on POSIX), so that the
// answer is the file system's that the files are then made in.
std::optional<NameLength> nameLengthOver(const NativeDirectory& directory, std::string_view name);

} // namespace mkc
