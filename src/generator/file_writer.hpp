#pragma once

#include "error.hpp"

#include <string_view>

namespace mkc {

// Makes `text` the whole content of the file at `path`, created if absent.
Result<void> writeToFile(std::string_view path, std::string_view text);

} // namespace mkc
