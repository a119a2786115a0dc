#include "main_index/chunked_search.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// x86-64's baseline has 16-byte vectors (SSE2); most of its machines also
// have 32-byte ones (AVX2), which the search uses where the processor has
// them, chosen as it runs. __builtin_cpu_supports asks the processor
// itself (CPUID, and whether the system saves the wide registers), with no
// ifunc, which a static build, MinGW and macOS each lack or limit.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && defined(__ELF__)
#define MKC_SEARCH_AVX2 1
#else
#define MKC_SEARCH_AVX2 0
#endif

namespace mkc {
namespace {

static_assert(std::endian::native == std::endian::little,
              "a lane's place is read from the low end of its word");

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

// Whether `text` (not empty) is in `bytes`, as many starts at a time as
// `Lanes` has bytes, as
// one value of GCC's and Clang's vector types (SSE2 or AVX2 on x86-64, NEON
// on ARM64, with no intrinsics of either). Starts are kept only where the
// byte there is the text's first and the byte text.size() - 1 further on
// its last, and only those are compared whole: Wojciech Muła's "generic
// SIMD" search (0x80.pl/articles/simd-strfind.html). A main index is lines
// that all begin alike, so a skip table, which shifts by the last byte
// alone, advances a few bytes a step; this passes a gigabyte several times
// faster. Always inlined, so that each caller compiles it for its own
// processor; the vectors never cross a call, whose ABI would then depend
// on the processor too.
using SixteenLanes = std::uint8_t __attribute__((vector_size(16)));
using ThirtyTwoLanes = std::uint8_t __attribute__((vector_size(32)));

template <typename Lanes>
[[gnu::always_inline]] inline bool containsIn(std::string_view bytes, std::string_view text) {
    constexpr std::size_t width = sizeof(Lanes);
    constexpr std::size_t words = width / 8;
    if (bytes.size() < text.size()) {
        return false;
    }
    const std::size_t starts = bytes.size() - text.size() + 1;
    const Lanes first = static_cast<std::uint8_t>(text.front()) - Lanes{};
    const Lanes last = static_cast<std::uint8_t>(text.back()) - Lanes{};
    const char* data = bytes.data();
    const char* ends = data + text.size() - 1;
    std::size_t start = 0;
    for (; start + width <= starts; start += width) {
        Lanes heads;
        Lanes tails;
        std::memcpy(&heads, data + start, width);
        std::memcpy(&tails, ends + start, width);
        const auto matches = (heads == first) & (tails == last);
        std::array<std::uint64_t, words> word{};
        std::memcpy(word.data(), &matches, width);
        std::uint64_t any = 0;
        for (const std::uint64_t w : word) {
            any |= w;
        }
        if (any == 0) {
            continue;
        }
        for (std::size_t w = 0; w < words; ++w) {
            if (foundAtAny(word[w], data + start + 8 * w, text)) {
                return true;
            }
        }
    }
    for (; start < starts; ++start) {
        if (textAt(data + start, text)) {
            return true;
        }
    }
    return false;
}

bool containsOnBaseline(std::string_view bytes, std::string_view text) {
    return containsIn<SixteenLanes>(bytes, text);
}

#if MKC_SEARCH_AVX2
[[gnu::target("avx2")]] bool containsOnAvx2(std::string_view bytes, std::string_view text) {
    return containsIn<ThirtyTwoLanes>(bytes, text);
}

bool machineHasAvx2() {
    // GCC gives an int, Clang a bool.
    return static_cast<int>(__builtin_cpu_supports("avx2")) != 0;
}
#endif

} // namespace

std::vector<SearchPath> searchPathsHere() {
    std::vector<SearchPath> paths{SearchPath::baseline};
#if MKC_SEARCH_AVX2
    if (machineHasAvx2()) {
        paths.push_back(SearchPath::avx2);
    }
#endif
    return paths;
}

bool containsTextOn(SearchPath path, std::string_view bytes, std::string_view text) {
#if MKC_SEARCH_AVX2
    if (path == SearchPath::avx2) {
        return containsOnAvx2(bytes, text);
    }
#else
    static_cast<void>(path);
#endif
    return containsOnBaseline(bytes, text);
}

bool containsText(std::string_view bytes, std::string_view text) {
#if MKC_SEARCH_AVX2
    // Asked once: a read of what the C runtime found at its start.
    static const bool wide = machineHasAvx2();
    if (wide) {
        return containsOnAvx2(bytes, text);
    }
#endif
    return containsOnBaseline(bytes, text);
}

ChunkedSearch::ChunkedSearch(std::string_view text) : text_(text), found_(text.empty()) {
    tail_.reserve(text_.size());
    window_.reserve(2 * text_.size());
}

bool ChunkedSearch::take(std::string_view chunk) {
    if (found_ || chunk.empty()) {
        return found_;
    }
    found_ = foundAcrossBoundary(chunk) || containsText(chunk, text_);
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
    return containsText(window_, text_);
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
