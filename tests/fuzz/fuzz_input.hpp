// Splits a fuzz input into fields at NUL bytes, so seeds stay readable
// text and no field can hold a NUL (as no command-line argument can).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace fuzzing {

inline std::vector<std::string_view> fieldsOf(const std::uint8_t* data, std::size_t size,
                                              std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < count) {
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos) {
            break;
        }
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    fields.push_back(rest);
    fields.resize(count);
    return fields;
}

// A property that does not hold is a finding: say which, and abort so
// libFuzzer keeps the input.
inline void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property violated: %s\n", property);
        std::abort();
    }
}

} // namespace fuzzing
