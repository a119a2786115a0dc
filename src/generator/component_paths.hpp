// The names and paths derived from the two command-line arguments.
#pragma once

#include "error.hpp"

#include <string>
#include <string_view>

namespace mkc {

// Upper-cases an ASCII a-z first byte; every other name is its own display
// name (a lone byte of a multi-byte character is never touched).
std::string capitalizeFirstLetter(std::string_view name);

// Refuses names whose component directory would not lie strictly inside the
// target directory: the empty name, and names such as ".", "x/.." or "../x"
// that would make the run overwrite the main index or a file outside.
Result<void> checkComponentName(std::string_view componentName);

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

} // namespace mkc
