#include "main_index/main_index.hpp"

#include "generator/templates.hpp"
#include "platform/fs.hpp"

namespace mkc {

bool addExportLine(std::string& content, std::string_view exportLine) {
    if (content.find(exportLine) != std::string::npos) {
        return false;
    }
    content.insert(0, 1, '\n').insert(0, exportLine);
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
