#include "platform/fs/place/current_directory.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

namespace mkc {

std::optional<std::string> currentDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return toUtf8(buffer);
        }
        buffer.resize(length); // the size it needs, its terminating null included
    }
}

} // namespace mkc
