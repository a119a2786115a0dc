// The chunked search against a search of the whole. Input: the text, a NUL,
// then the content; each byte of the text also picks the size (1 to 9 bytes) of one chunk
// in turn, so that the splits vary with the input.
#include "fuzz_input.hpp"
#include "main_index/chunked_search.hpp"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzzing::require;
    const auto fields = fuzzing::fieldsOf(data, size, 2);
    const std::string_view text = fields[0];
    const std::string_view content = fields[1];

    mkc::ChunkedSearch search(text);
    std::size_t turn = 0;
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t chunk =
            text.empty() ? 1 : 1 + static_cast<unsigned char>(text[turn++ % text.size()]) % 9;
        search.take(content.substr(at, chunk));
        at += chunk;
    }
    require(search.found() == (content.find(text) != std::string_view::npos),
            "found exactly when the whole content holds the text");
    return 0;
}
