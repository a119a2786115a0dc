/*
 * Compares two paths by file identity; a failed lookup yields false.
 */
#include "platform/file_identity.hpp"

namespace mkc {

bool sameFile(std::string_view one, std::string_view other) {
    const auto first = identityAt(one);
    const auto second = identityAt(other);
    return first && second && *first == *second;
}

} // namespace mkc
