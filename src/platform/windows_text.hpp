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

// Whether the text is valid UTF-16: no surrogate stands alone. A lone one
// would become U+FFFD, so two different texts would give the same UTF-8.
bool isValidUtf16(std::wstring_view utf16);

// The system's own description of a Win32 error code, as FormatMessageW
// gives it but without its trailing line end; "error <code>" when the
// system has no text for it.
std::string win32Message(unsigned long code);

} // namespace mkc
