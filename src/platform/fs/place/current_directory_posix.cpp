/*
 * Asks getcwd for the path, doubling the buffer until it fits.
 */
#include "platform/fs/place/current_directory.hpp"

#include <cerrno>
#include <unistd.h>

namespace mkc {

std::optional<std::string> currentDirectory() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
    // Drops the zero padding after getcwd's terminator, which would otherwise count as path.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

} // namespace mkc
