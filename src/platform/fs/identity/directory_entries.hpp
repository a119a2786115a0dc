// The names a directory holds, as the system stores them.
#pragma once

#include "error.hpp"
#include "platform/native_types.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace mkc {

// Every entry of a directory held open but "." and "..", in the system's
// order (UTF-8 on Windows). Fails as "open <shown>: <reason>" or
// "read <shown>: <reason>".
Result<std::vector<std::string>> entryNamesIn(const NativeDirectory& directory,
                                              std::string_view shown);

} // namespace mkc
