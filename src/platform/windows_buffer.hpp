// Strings that the Win32 API writes into a caller's buffer: the path and
// directory calls (GetFinalPathNameByHandleW, GetFullPathNameW,
// GetCurrentDirectoryW, GetSystemDirectoryW) return the length written when
// the text fits and the size they need, terminator included, when it does
// not. A path may be far longer than MAX_PATH, so the buffer grows to what
// the system asks for.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <windows.h>

namespace mkc {

// `fill(buffer, size)` is one such call. Nothing when it fails (0, with
// GetLastError saying why) or asks for more than any path can be.
template <typename Fill> std::optional<std::wstring> stringFromSystem(Fill fill) {
    // A UNICODE_STRING holds at most 32767 UTF-16 units.
    constexpr std::size_t mostEver = 32768;
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const auto length =
            static_cast<std::size_t>(fill(text.data(), static_cast<DWORD>(text.size())));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        if (text.size() >= mostEver) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return std::nullopt;
        }
        // At least one more than before, so that no reply can loop.
        text.resize(std::min(std::max(length, text.size() + 1), mostEver));
    }
}

} // namespace mkc
