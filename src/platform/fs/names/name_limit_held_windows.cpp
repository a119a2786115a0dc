#include "platform/fs/names/name_limit.hpp"

namespace mkc {

// Windows gives no per-directory figure: the limit is the one of every file
// system it names files on.
std::optional<NameLength> nameLengthOver(const NativeDirectory& /*directory*/,
                                         std::string_view name) {
    return nameLengthOver(std::string_view{}, name);
}

} // namespace mkc
