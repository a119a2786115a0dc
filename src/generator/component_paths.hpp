// The paths derived from the two command-line arguments, joined as typed:
// what the messages show and the walks below the target are named by.
#pragma once

#include <string>
#include <string_view>

namespace mkc {

struct ComponentPaths {
    std::string directory;
    std::string source;
    std::string styleModule;
    std::string index;
    std::string story;
    std::string mainIndex; // mainIndexPath
};

// `name` inside `directory`, joined as the system reads it: with "/" as
// typed, no normalisation, so what the user typed is what the messages
// show. On Windows a drive alone ("Q:", that drive's current directory)
// takes the name directly ("Q:card"; "Q:/card" would be the drive's
// root), and after a "\\?\" prefix, which the system passes on without
// translating "/", the separators are "\".
std::string joinPath(std::string_view directory, std::string_view name);

// Each joined by joinPath.
ComponentPaths componentPaths(std::string_view componentName, std::string_view targetDirectory);

// "<target directory>/index.ts" (by joinPath), the index the component is exported from.
std::string mainIndexPath(std::string_view targetDirectory);

} // namespace mkc
