// The boundary between the program's UTF-8 bytes and the UTF-16 of the
// Win32 API: every argument, path, environment value and system message
// crosses it here and nowhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mkc {

// Invalid sequences become U+FFFD rather than failing: a name the user typed
// always reaches the file system in some form, and the error names it.
std::wstring toUtf16(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

// The system's own description of a Win32 error code, as FormatMessageW
// gives it but without its trailing line end; "error <code>" when the
// system has no text for it.
std::string win32Message(unsigned long code);

// Text that a Win32 call writes into a buffer of ours, the one way the
// buffer grows: `fill(buffer, size)` returns the text's length when it fit,
// the size it needs (its terminating null included) when not, and 0 on
// failure, which gives nullopt with the reason in GetLastError().
template <typename Fill> std::optional<std::wstring> textFromSystem(Fill fill) {
    std::wstring text(260, L'\0'); // MAX_PATH, enough for most
    for (;;) {
        const unsigned long length = fill(text.data(), static_cast<unsigned long>(text.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(length);
    }
}

} // namespace mkc
