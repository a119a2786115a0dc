#include "platform/console/utf8_decoder.hpp"

#include <algorithm>

namespace mkc {
namespace {

constexpr char16_t replacementCharacter = u'\uFFFD';

void appendCodePoint(std::uint32_t codePoint, std::u16string& out) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10U)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FFU)));
}

} // namespace

void Utf8Decoder::decode(std::string_view bytes, std::u16string& out) {
    for (const char byte : bytes) {
        decodeByte(static_cast<unsigned char>(byte), out);
    }
}

void Utf8Decoder::decodeByte(unsigned char byte, std::u16string& out) {
    if (needed_ == 0) {
        startSequence(byte, out);
        return;
    }
    if (byte < lowest_ || byte > highest_) {
        // The bytes so far are a maximal subpart; this one may start the
        // next character, so it is read again from the start.
        out.push_back(replacementCharacter);
        reset();
        startSequence(byte, out);
        return;
    }
    lowest_ = 0x80;
    highest_ = 0xBF;
    codePoint_ = (codePoint_ << 6U) | (byte & 0x3FU);
    if (--needed_ == 0) {
        appendCodePoint(codePoint_, out);
        codePoint_ = 0;
    }
}

// The lead byte decides the length and, for the edge cases, the range of
// the second byte: E0 and F0 exclude overlong forms, ED the surrogates,
// F4 everything above U+10FFFF. C0, C1 and F5..FF never start a character.
void Utf8Decoder::startSequence(unsigned char byte, std::u16string& out) {
    if (byte < 0x80) {
        out.push_back(byte);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed_ = 1;
        codePoint_ = byte & 0x1FU;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        needed_ = 2;
        codePoint_ = byte & 0x0FU;
        lowest_ = byte == 0xE0 ? 0xA0 : 0x80;
        highest_ = byte == 0xED ? 0x9F : 0xBF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        needed_ = 3;
        codePoint_ = byte & 0x07U;
        lowest_ = byte == 0xF0 ? 0x90 : 0x80;
        highest_ = byte == 0xF4 ? 0x8F : 0xBF;
    } else {
        out.push_back(replacementCharacter);
    }
}

void Utf8Decoder::reset() {
    codePoint_ = 0;
    needed_ = 0;
    lowest_ = 0x80;
    highest_ = 0xBF;
}

std::size_t utf16PieceLength(std::u16string_view text, std::size_t largest) {
    std::size_t length = std::min(text.size(), largest);
    if (length < text.size() && length > 1 && text[length - 1] >= 0xD800 &&
        text[length - 1] <= 0xDBFF) {
        --length;
    }
    return length;
}

} // namespace mkc
