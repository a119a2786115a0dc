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

// Set when a file named `name` in the directory held open would be longer
// than its file system keeps (fpathconf's _PC_NAME_MAX in bytes on POSIX,
// so that the answer is the file system's that the files are then made in;
// 255 UTF-16 units on Windows); nothing when it fits or the directory
// cannot say.
std::optional<NameLength> nameLengthOver(const NativeDirectory& directory, std::string_view name);

} // namespace mkc
