/*
 * Fetches the path as wide text and returns it as UTF-8.
 */
#include "platform/fs/place/current_directory.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

namespace mkc {

std::optional<std::string> currentDirectory() {
    // The lambda swaps the arguments, as GetCurrentDirectoryW takes the size first.
    const auto directory = textFromSystem(
        [](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); });
    if (!directory) {
        return std::nullopt;
    }
    return toUtf8(*directory);
}

} // namespace mkc
