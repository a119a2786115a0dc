#include "platform/fs/names/name_limit.hpp"

#include <string>
#include <unistd.h>

namespace mkc {

std::optional<NameLength> nameLengthOver(std::string_view directory, std::string_view name) {
    const long limit = ::pathconf(std::string(directory).c_str(), _PC_NAME_MAX);
    if (limit <= 0 || name.size() <= static_cast<std::size_t>(limit)) {
        return std::nullopt;
    }
    return NameLength{name.size(), static_cast<std::size_t>(limit), "bytes"};
}

} // namespace mkc
