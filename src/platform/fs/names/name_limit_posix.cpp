/*
 * Compares a name's size in bytes with the limit reported for the open directory.
 */
#include "platform/fs/names/name_limit.hpp"

#include <unistd.h>

namespace mkc {

std::optional<NameLength> nameLengthOver(const NativeDirectory& directory, std::string_view name) {
    const long limit = ::fpathconf(directory.get(), _PC_NAME_MAX);
    // A -1 from fpathconf counts as fitting.
    if (limit <= 0 || name.size() <= static_cast<std::size_t>(limit)) {
        return std::nullopt;
    }
    return NameLength{name.size(), static_cast<std::size_t>(limit), "bytes"};
}

} // namespace mkc
