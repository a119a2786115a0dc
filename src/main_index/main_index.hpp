// Registration of a component in the target directory's index.ts.
#pragma once

#include "error.hpp"

#include <string>
#include <string_view>

namespace mkc {

// Puts the export line and one LF in front of the content, unless the line
// is already present anywhere in it (an exact byte match, not only as a
// whole line); returns whether the content changed. The old bytes follow
// the added line unchanged.
bool addExportLine(std::string& content, std::string_view exportLine);

// Adds the component's export line at the top of <target>/index.ts unless it
// is there already. Never creates the main index.
Result<void> updateMainIndex(std::string_view componentName, std::string_view targetDirectory);

} // namespace mkc
