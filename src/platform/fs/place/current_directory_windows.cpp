#include "platform/fs/place/current_directory.hpp"
#include "platform/windows_buffer.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

namespace mkc {

std::optional<std::string> currentDirectory() {
    auto directory = stringFromSystem(
        [](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); });
    if (!directory) {
        return std::nullopt;
    }
    return toUtf8(*directory);
}

} // namespace mkc
