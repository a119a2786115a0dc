// UTF-8 to UTF-16 for text that arrives in pieces, such as the writes to a
// Windows console. Plain C++, so that it is tested on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mkc {

// Decodes a stream of bytes and never fails: each maximal subpart of an
// ill-formed sequence becomes one U+FFFD, the replacement the Unicode
// Standard (chapter 3, "U+FFFD Substitution of Maximal Subparts") and the
// WHATWG Encoding Standard both recommend. So "\xE2\x9C" followed by "A"
// reads as U+FFFD then "A", and "\xC0\xAF" (an overlong "/") as two U+FFFD.
// Overlong forms, UTF-16 surrogates encoded in UTF-8 (ED A0 80) and values
// above U+10FFFF are all ill-formed. A sequence cut at the end of one call
// is completed by the bytes of the next.
class Utf8Decoder {
  public:
    // Appends the UTF-16 of `bytes` to `out`, keeping an incomplete last
    // sequence for the next call. Never appends more than two code units
    // per byte.
    void decode(std::string_view bytes, std::u16string& out);

  private:
    void decodeByte(unsigned char byte, std::u16string& out);
    void startSequence(unsigned char byte, std::u16string& out);
    void reset();

    // The sequence in progress: the bits so far, the continuation bytes
    // still to come, and the range the next one must fall in (narrower than
    // 80..BF only for the byte after E0, ED, F0 or F4).
    std::uint32_t codePoint_ = 0;
    unsigned needed_ = 0;
    unsigned char lowest_ = 0x80;
    unsigned char highest_ = 0xBF;
};

// Code units per WriteConsoleW call: older consoles fail a call whose text
// exceeds their 64 KiB buffer, and this stays well below it.
inline constexpr std::size_t largestConsoleWrite = 8192;

// The length of the next piece of `text` to hand to a writer that takes at
// most `largest` code units (at least 2), shortened by one where it would
// end between the two halves of a surrogate pair.
std::size_t utf16PieceLength(std::u16string_view text, std::size_t largest);

} // namespace mkc
