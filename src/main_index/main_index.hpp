// Registration of a component in the target directory's index.ts.
#pragma once

#include "error.hpp"

#include <string>
#include <string_view>

namespace mkc {

// What goes in front of the content: the export line and one LF, or nothing
// when the line is already present anywhere in it (an exact byte match, not
// only as a whole line). The old bytes follow the added line unchanged.
std::string exportLineToAdd(std::string_view content, std::string_view exportLine);

// Adds the component's export line at the top of <target>/index.ts unless it
// is there already. Never creates the main index.
Result<void> updateMainIndex(std::string_view componentName, std::string_view targetDirectory);

} // namespace mkc
