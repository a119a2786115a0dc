#include "platform/byte_io.hpp"
#include "platform/console/console.hpp"
#include "platform/console/utf8_decoder.hpp"

#include <algorithm>
#include <string>
#include <windows.h>

namespace mkc {
namespace {

// Standard output and what it is, decided at the first write. A console
// reads bytes in its output code page (437 or 850 on most installs), so
// text goes to it as UTF-16; a pipe, a file or the null device gets the
// bytes unchanged. The code page itself is left alone: a change would
// outlive the run in the user's console.
struct StandardOutput {
    HANDLE handle = nullptr;
    bool console = false;
};

const StandardOutput& standardOutput() {
    static const StandardOutput output = [] {
        const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            return StandardOutput{};
        }
        DWORD mode = 0;
        return StandardOutput{handle, ::GetConsoleMode(handle, &mode) != 0};
    }();
    return output;
}

// The one state kept between writes, and between the parts of one long
// write: a character whose bytes are split across two of them must be
// joined before it is converted, or each half would show as U+FFFD. It is
// at most three bytes' worth of one sequence. Every message this program
// writes ends with LF, so nothing is still held when it exits. Output is
// written from the main thread only.
constinit Utf8Decoder consoleDecoder;

// Bytes read per conversion, so a long text never needs a UTF-16 copy of
// itself; each byte gives at most two code units.
constexpr std::size_t bytesPerConversion = 8192;

// Continues short writes; false when the console fails or takes nothing.
bool writeConsoleText(HANDLE console, std::u16string_view text) {
    while (!text.empty()) {
        const std::size_t wanted = utf16PieceLength(text, largestConsoleWrite);
        DWORD written = 0;
        // char16_t and wchar_t are both the UTF-16 code unit on Windows.
        if (!::WriteConsoleW(console, reinterpret_cast<const wchar_t*>(text.data()),
                             static_cast<DWORD>(wanted), &written, nullptr) ||
            written == 0) {
            return false;
        }
        text.remove_prefix(std::min<std::size_t>(written, wanted));
    }
    return true;
}

// LF goes to the console as LF, which it shows as a new line.
void writeConsole(HANDLE console, std::string_view bytes) {
    std::u16string text;
    while (!bytes.empty()) {
        const std::string_view part = bytes.substr(0, bytesPerConversion);
        bytes.remove_prefix(part.size());
        text.clear();
        consoleDecoder.decode(part, text);
        if (!writeConsoleText(console, text)) {
            // The rest is dropped, so no part of it may join the next write.
            consoleDecoder = Utf8Decoder{};
            return;
        }
    }
}

} // namespace

// A write to a closed pipe fails with ERROR_NO_DATA rather than ending the
// process, so nothing needs preparing.
void writeOutput(std::string_view bytes) {
    const StandardOutput& output = standardOutput();
    if (output.handle == nullptr) {
        return;
    }
    if (output.console) {
        writeConsole(output.handle, bytes);
    } else {
        // WriteFile on the handle itself, so the C runtime's text mode never
        // turns an LF into CR LF. Output failures are ignored.
        static_cast<void>(writeAll(output.handle, bytes, "standard output"));
    }
}

} // namespace mkc
