// The names and paths derived from the two command-line arguments.
#pragma once

#include "error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace mkc {

// Upper-cases an ASCII a-z first byte; every other name is its own display
// name (a lone byte of a multi-byte character is never touched).
std::string capitalizeFirstLetter(std::string_view name);

// Refuses names whose component directory would not lie strictly inside the
// target directory: the empty name, names such as ".", "x/.." or "../x"
// that would make the run overwrite the main index or a file outside, any
// name with a ".." part, and names with a level this system would not keep
// as typed (on Windows "card.", "con" or "ui:x/card").
Result<void> checkComponentName(std::string_view componentName);

// The parts of the name that name a directory level each, in order: the
// parts between separators, less the empty ones and ".".
std::vector<std::string_view> directoryLevelsOf(std::string_view componentName);

struct ComponentPaths {
    std::string directory;
    std::string source;
    std::string styleModule;
    std::string index;
    std::string story;
};

// Joined with "/" as typed: no normalisation, so what the user typed is
// what the messages show.
ComponentPaths componentPaths(std::string_view componentName, std::string_view targetDirectory);

// "<target directory>/index.ts", the index the component is exported from.
std::string mainIndexPath(std::string_view targetDirectory);

} // namespace mkc
