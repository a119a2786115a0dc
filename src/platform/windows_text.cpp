/*
 * Converts text between UTF-8 and UTF-16 and words Win32 error codes in UTF-8. Each conversion
 * calls the API twice, first to measure and then to fill a string of that size. win32Message sends
 * the system's text through toUtf8.
 */
#include "platform/windows_text.hpp"

#include <climits>
#include <windows.h>

namespace mkc {

std::wstring toUtf16(std::string_view utf8) {
    // The API takes lengths as int and rejects a length of 0, so both cases end here with an empty
    // string.
    if (utf8.empty() || utf8.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(utf8.size());
    // Given an explicit length, the count includes no terminator, and embedded nulls are converted
    // too.
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
    return wide;
}

std::string toUtf8(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(utf16.size());
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, narrow.data(), needed, nullptr,
                          nullptr);
    return narrow;
}

bool isValidUtf16(std::wstring_view utf16) {
    const auto isHigh = [](wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto isLow = [](wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        // A pair is skipped as one: D83D DE00 passes, while DE00 D83D fails at its first unit, as
        // does a high unit at the very end.
        if (isHigh(utf16[i]) && i + 1 < utf16.size() && isLow(utf16[i + 1])) {
            ++i;
        } else if (isHigh(utf16[i]) || isLow(utf16[i])) {
            return false;
        }
    }
    return true;
}

std::string win32Message(unsigned long code) {
    wchar_t* buffer = nullptr;
    // Inserts are ignored: some texts hold "%1" placeholders that we have no
    // values for, and they are shown as the system wrote them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return "error " + std::to_string(code);
    }
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
        text.remove_suffix(1);
    }
    // The view points into the system's buffer, so it must be converted before LocalFree.
    std::string message = toUtf8(text);
    ::LocalFree(buffer);
    return message;
}

} // namespace mkc
