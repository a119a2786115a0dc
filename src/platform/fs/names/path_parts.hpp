// The one way this program splits a path into its parts.
#pragma once

#include "platform/fs/names/file_names.hpp"

#include <string_view>
#include <vector>

namespace mkc {

// The parts between separators, in order, less the empty ones and ".":
// "a//./b/" is {"a", "b"}. ".." is a part like any other.
inline std::vector<std::string_view> pathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isPathSeparator(path[end])) {
            ++end;
        }
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

} // namespace mkc
