// The chunked search against a search of the whole, and so is the search
// of the whole content on every vector path this machine has. Input: the
// text, a NUL, then the content; each byte of the text also picks the size
// of one chunk in turn (1 to 9 bytes, or, one time in ten, the rest), so
// that the splits vary with the input and whole chunks are searched a
// vector at a time.
#include "fuzz_input.hpp"
#include "main_index/chunked_search.hpp"

#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzzing::require;
    const auto fields = fuzzing::fieldsOf(data, size, 2);
    const std::string_view text = fields[0];
    const std::string_view content = fields[1];

    mkc::ChunkedSearch search(text);
    std::size_t turn = 0;
    for (std::size_t at = 0; at < content.size();) {
        const unsigned pick =
            text.empty() ? 0 : static_cast<unsigned char>(text[turn++ % text.size()]) % 10;
        const std::size_t chunk = pick == 9 ? content.size() - at : 1 + pick;
        search.take(content.substr(at, chunk));
        at += chunk;
    }
    const bool whole = content.find(text) != std::string_view::npos;
    require(search.found() == whole, "found exactly when the whole content holds the text");
    if (!text.empty()) {
        static const std::vector<mkc::SearchPath> paths = mkc::searchPathsHere();
        for (const mkc::SearchPath path : paths) {
            require(mkc::containsTextOn(path, content, text) == whole,
                    "every vector path finds what a search of the whole finds");
        }
    }
    return 0;
}
