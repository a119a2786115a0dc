#include "main_index/chunked_search.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace mkc {
namespace {

// Sixteen bytes as one value of GCC's and Clang's vector types: SSE2 on
// x86-64, NEON on ARM64, the baseline of each, with no intrinsics of either.
using SixteenBytes = std::uint8_t __attribute__((vector_size(16)));
using TwoWords = std::uint64_t __attribute__((vector_size(16)));
constexpr std::size_t lanes = sizeof(SixteenBytes);

static_assert(std::endian::native == std::endian::little,
              "a lane's place is read from the low end of its word");

SixteenBytes sixteenAt(const char* bytes) {
    SixteenBytes value;
    std::memcpy(&value, bytes, lanes);
    return value;
}

SixteenBytes everyLane(char byte) {
    return static_cast<std::uint8_t>(byte) - SixteenBytes{};
}

bool textAt(const char* at, std::string_view text) {
    return std::memcmp(at, text.data(), text.size()) == 0;
}

// Whether the text begins at one of the eight starts from `at` whose lanes
// of `matches` are set (all bits of a lane's byte, or none).
bool foundAtAny(std::uint64_t matches, const char* at, std::string_view text) {
    for (std::uint64_t lanesSet = matches & 0x8080808080808080U; lanesSet != 0;
         lanesSet &= lanesSet - 1) {
        if (textAt(at + std::countr_zero(lanesSet) / 8, text)) {
            return true;
        }
    }
    return false;
}

// Whether `text` (not empty) is in `bytes`. Sixteen starts at a time are
// kept only where the byte there is the text's first and the byte
// text.size() - 1 further on its last, and only those are compared whole:
// Wojciech Muła's "generic SIMD" search (0x80.pl/articles/simd-strfind.html).
// A main index is lines that all begin alike, so a skip table, which shifts
// by the last byte alone, advances a few bytes a step; this passes a
// gigabyte several times faster.
bool contains(std::string_view bytes, std::string_view text) {
    if (bytes.size() < text.size()) {
        return false;
    }
    const std::size_t starts = bytes.size() - text.size() + 1;
    const SixteenBytes first = everyLane(text.front());
    const SixteenBytes last = everyLane(text.back());
    const char* data = bytes.data();
    const char* ends = data + text.size() - 1;
    std::size_t start = 0;
    for (; start + lanes <= starts; start += lanes) {
        const auto matches = reinterpret_cast<TwoWords>((sixteenAt(data + start) == first) &
                                                        (sixteenAt(ends + start) == last));
        if ((matches[0] | matches[1]) != 0 && (foundAtAny(matches[0], data + start, text) ||
                                               foundAtAny(matches[1], data + start + 8, text))) {
            return true;
        }
    }
    for (; start < starts; ++start) {
        if (textAt(data + start, text)) {
            return true;
        }
    }
    return false;
}

} // namespace

ChunkedSearch::ChunkedSearch(std::string_view text) : text_(text), found_(text.empty()) {
    tail_.reserve(text_.size());
    window_.reserve(2 * text_.size());
}

bool ChunkedSearch::take(std::string_view chunk) {
    if (found_ || chunk.empty()) {
        return found_;
    }
    found_ = foundAcrossBoundary(chunk) || contains(chunk, text_);
    keepTail(chunk);
    return found_;
}

// A match that begins in the tail ends in the chunk's first text_.size() - 1
// bytes, so the window of the two is all that needs a look.
bool ChunkedSearch::foundAcrossBoundary(std::string_view chunk) {
    if (tail_.empty()) {
        return false;
    }
    window_.assign(tail_);
    window_.append(chunk.substr(0, text_.size() - 1));
    return contains(window_, text_);
}

void ChunkedSearch::keepTail(std::string_view chunk) {
    const std::size_t kept = text_.size() - 1;
    if (chunk.size() >= kept) {
        tail_.assign(chunk.substr(chunk.size() - kept));
        return;
    }
    tail_.append(chunk);
    tail_.erase(0, tail_.size() > kept ? tail_.size() - kept : 0);
}

} // namespace mkc
