#include "main_index/main_index.hpp"

#include "generator/component_paths.hpp"
#include "generator/templates.hpp"
#include "platform/fs/fs.hpp"

#include <algorithm>
#include <functional>

namespace mkc {
namespace {

// A skip table makes the scan of a large index several times faster than
// string::find, which stops at every first letter of the line ('e').
bool contains(std::string_view content, std::string_view text) {
    if (text.empty()) {
        return true;
    }
    const std::boyer_moore_horspool_searcher searcher(text.begin(), text.end());
    return std::search(content.begin(), content.end(), searcher) != content.end();
}

} // namespace

std::string exportLineToAdd(std::string_view content, std::string_view exportLine) {
    if (contains(content, exportLine)) {
        return {};
    }
    std::string head;
    head.reserve(exportLine.size() + 1);
    head.append(exportLine).push_back('\n');
    return head;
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
    return prependToFile(*mainIndex, [&line](std::string_view content) {
        return exportLineToAdd(content, line);
    });
}

} // namespace mkc
