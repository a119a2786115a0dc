// The names a directory holds, as the system stores them.
#pragma once

#include "error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace mkc {

// Every entry but "." and "..", in the system's order (UTF-8 on Windows).
// Fails as "open <directory>: <reason>" or "read <directory>: <reason>".
Result<std::vector<std::string>> entryNamesIn(std::string_view directory);

} // namespace mkc
