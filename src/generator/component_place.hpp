// Where the component would land, asked of the file system rather than
// read from the spelling: a symlink, a junction, another case or a short
// name can make two spellings one directory.
#pragma once

#include "error.hpp"
#include "generator/component_paths.hpp"

#include <string_view>

namespace mkc {

// Refuses, before anything is created, a component directory that is the
// target directory itself or a directory above it, one of whose four files
// is the main index, and a name with a level that the file system resolves
// to an entry spelled otherwise ("Card" for an existing "card" where case
// is not told apart).
Result<void> checkComponentPlace(std::string_view componentName, std::string_view targetDirectory,
                                 const ComponentPaths& paths);

} // namespace mkc
