/*
 * Turns text into a single line that cannot steer a terminal, and prints it. shownAsOneLine walks
 * the bytes once, escaping control characters and ambiguous backslashes through the helpers above
 * it and copying the rest; printLine adds the LF afterwards, since one added earlier would be
 * escaped too.
 */
#include "platform/console/console.hpp"

#include <string>

namespace mkc {
namespace {

constexpr bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether a "\\" in front of `rest` would read as the start of an escape.
constexpr bool readsAsEscape(std::string_view rest) {
    if (rest.starts_with('n') || rest.starts_with('r') || rest.starts_with('t')) {
        return true;
    }
    // Two hex digits are required, so the backslash in "\xg1" is left alone.
    return rest.size() >= 3 && rest[0] == 'x' && isHexDigit(rest[1]) && isHexDigit(rest[2]);
}

void appendHexEscape(std::string& shown, unsigned char byte) {
    constexpr std::string_view digits = "0123456789abcdef";
    shown.append("\\x").push_back(digits[byte >> 4U]);
    shown.push_back(digits[byte & 0xfU]);
}

void appendControlEscape(std::string& shown, unsigned char byte) {
    switch (byte) {
    case '\n':
        shown.append("\\n");
        break;
    case '\r':
        shown.append("\\r");
        break;
    case '\t':
        shown.append("\\t");
        break;
    default:
        appendHexEscape(shown, byte);
    }
}

constexpr bool isC1SecondByte(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9f;
}

} // namespace

std::string shownAsOneLine(std::string_view text, std::string_view separators) {
    const bool backslashSeparates = separators.find('\\') != std::string_view::npos;
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because bytes from 0x80 up could be negative as plain char and pass for
        // control characters below 0x20.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            appendControlEscape(shown, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() &&
                   isC1SecondByte(static_cast<unsigned char>(text[i + 1]))) {
            // U+0085 arrives as C2 85 and is shown as "\xc2\x85"; the increment below consumes the
            // second byte. Any other character that starts with C2 is copied unchanged.
            appendHexEscape(shown, byte);
            appendHexEscape(shown, static_cast<unsigned char>(text[++i]));
        } else if (byte == '\\' && !backslashSeparates && readsAsEscape(text.substr(i + 1))) {
            // Only the backslash is replaced: "a\new" becomes "a\x5cnew".
            appendHexEscape(shown, byte);
        } else {
            shown.push_back(text[i]);
        }
    }
    return shown;
}

void printLine(std::string_view text) {
    std::string line = shownAsOneLine(text);
    line.push_back('\n');
    writeOutput(line);
}

} // namespace mkc
