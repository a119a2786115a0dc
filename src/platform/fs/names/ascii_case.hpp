// ASCII letters only: every other byte, those of a multi-byte character
// included, is its own upper and lower case.
#pragma once

#include <algorithm>
#include <string_view>

namespace mkc {

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool equalIgnoringAsciiCase(std::string_view one, std::string_view other) {
    return std::ranges::equal(one, other, {}, asciiLower, asciiLower);
}

} // namespace mkc
