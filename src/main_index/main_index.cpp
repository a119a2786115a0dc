#include "main_index/main_index.hpp"

#include "index_file.hpp"
#include "main_index/chunked_search.hpp"
#include "platform/fs/fs.hpp"

#include <string>

namespace mkc {

Result<Place> mainIndexPlace(const NativeDirectory& target, std::string_view shown) {
    return placeBelow(target, indexFileName, LastLink::followed, "open", shown);
}

Result<void> updateMainIndex(const Result<Place>& mainIndex, std::string_view exportLine) {
    if (!mainIndex) {
        return std::unexpected(mainIndex.error());
    }
    std::string head;
    head.reserve(exportLine.size() + 1);
    head.append(exportLine).push_back('\n');
    ChunkedSearch search(exportLine);
    return prependToFile(
        *mainIndex, head, [&search](std::string_view chunk) { return search.take(chunk); },
        byteOrderMark);
}

} // namespace mkc
