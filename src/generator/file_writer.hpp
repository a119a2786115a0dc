#pragma once

#include "error.hpp"

#include <string_view>

namespace mkc {

// Makes `text` the whole content of the file at `path`, created if absent.
// `path` lies below `targetDirectory`, whose symlinks are the user's; below
// it, only the user's own symlinks or root's are followed (platform/fs).
Result<void> writeToFile(std::string_view path, std::string_view text,
                         std::string_view targetDirectory);

} // namespace mkc
