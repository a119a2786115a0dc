// The names a directory holds, as the system stores them.
#pragma once

#include "error.hpp"
#include "platform/fs/native_types.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace mkc {

// Every entry but "." and "..", in the system's order (UTF-8 on Windows).
// Fails as "open <directory>: <reason>" or "read <directory>: <reason>".
Result<std::vector<std::string>> entryNamesIn(std::string_view directory);
// The same of a directory held open; `shown` names it in an error.
Result<std::vector<std::string>> entryNamesIn(const NativeDirectory& directory,
                                              std::string_view shown);

} // namespace mkc
