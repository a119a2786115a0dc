// The name both the generator and the main index know a directory's index
// by: the main index of the target directory and each component's own.
#pragma once

#include <string_view>

namespace mkc {

inline constexpr std::string_view indexFileName = "index.ts";

} // namespace mkc
