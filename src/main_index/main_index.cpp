#include "main_index/main_index.hpp"

#include "generator/component_paths.hpp"
#include "generator/templates.hpp"
#include "main_index/chunked_search.hpp"
#include "platform/fs/fs.hpp"

namespace mkc {
namespace {

std::string headFor(std::string_view exportLine) {
    std::string head;
    head.reserve(exportLine.size() + 1);
    head.append(exportLine).push_back('\n');
    return head;
}

} // namespace

std::string exportLineToAdd(std::string_view content, std::string_view exportLine) {
    ChunkedSearch search(exportLine);
    return search.take(content) ? std::string() : headFor(exportLine);
}

Result<Place> mainIndexPlace(const NativeDirectory& target, std::string_view targetDirectory) {
    return placeBelow(target, "index.ts", LastLink::followed, "open",
                      mainIndexPath(targetDirectory));
}

Result<void> updateMainIndex(std::string_view componentName, const Result<Place>& mainIndex) {
    if (!mainIndex) {
        return std::unexpected(mainIndex.error());
    }
    const std::string line = exportLine(componentName);
    ChunkedSearch search(line);
    return prependToFile(
        *mainIndex, headFor(line), [&search](std::string_view chunk) { return search.take(chunk); },
        byteOrderMark);
}

} // namespace mkc
