// The one way this program splits a path into its parts.
#pragma once

#include "platform/fs/names/file_names.hpp"

#include <string_view>
#include <vector>

namespace mkc {

// The parts between separators, in order, less the empty ones and ".":
// "a//./b/" is {"a", "b"}. ".." is a part like any other. For the UTF-8 of
// the program and the UTF-16 of the Win32 API alike.
template <typename Char>
std::vector<std::basic_string_view<Char>> pathParts(std::basic_string_view<Char> path) {
    const auto isSeparator = [](Char c) {
        return c < 0x80 && isPathSeparator(static_cast<char>(c));
    };
    std::vector<std::basic_string_view<Char>> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) {
            ++end;
        }
        const std::basic_string_view<Char> part = path.substr(start, end - start);
        if (!part.empty() && !(part.size() == 1 && part[0] == Char('.'))) {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

inline std::vector<std::string_view> pathParts(std::string_view path) {
    return pathParts<char>(path);
}

inline std::vector<std::wstring_view> pathParts(std::wstring_view path) {
    return pathParts<wchar_t>(path);
}

} // namespace mkc
