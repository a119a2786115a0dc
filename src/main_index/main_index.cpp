#include "main_index/main_index.hpp"

#include "generator/templates.hpp"
#include "platform/fs.hpp"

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

bool addExportLine(std::string& content, std::string_view exportLine) {
    if (contains(content, exportLine)) {
        return false;
    }
    // One shift of the old bytes makes room for the line and its LF.
    content.insert(0, exportLine.size() + 1, '\n');
    content.replace(0, exportLine.size(), exportLine);
    return true;
}

Result<void> updateMainIndex(std::string_view componentName, std::string_view targetDirectory) {
    const std::string indexPath = fillTemplate("%s/index.ts", {targetDirectory});
    const std::string line = exportLine(componentName);
    // Room for the new line up front, so the index is held in one buffer.
    auto content = readWholeFile(indexPath, line.size() + 1);
    if (!content) {
        return std::unexpected(content.error());
    }
    if (!addExportLine(*content, line)) {
        return {};
    }
    return replaceWholeFile(indexPath, *content);
}

} // namespace mkc
