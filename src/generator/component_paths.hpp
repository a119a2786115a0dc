// The names and paths derived from the two command-line arguments.
#pragma once

#include "error.hpp"
#include "platform/fs/names/file_names.hpp"

#include <optional>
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
// name with a ".." part, names that the export line could not hold as one
// plain module path (exportLineProblemOf), and names with a level this
// system would not keep as typed (on Windows "card.", "con" or "ui:x/card").
Result<void> checkComponentName(std::string_view componentName);

// Why the name cannot stand between the export line's single quotes as one
// plain module path, or nothing: a single quote would end it, a control
// character (a line break among them) would break the line or hide in it,
// and a "\" that is no separator would be read as an escape. `separators`
// are the bytes that separate levels, this system's by default; a "\"
// among them becomes "/" in the module path (modulePathOf).
std::optional<std::string> exportLineProblemOf(std::string_view componentName,
                                               std::string_view separators = pathSeparators);

// The module path that the export line and the component's own imports
// give for the name: its levels joined by "/", without empty or "." ones,
// so that "ui\card" on Windows, "ui//card" and "./ui/card" all name
// "ui/card", as the directory made for each is one.
std::string modulePathOf(std::string_view componentName,
                         std::string_view separators = pathSeparators);

// Refuses the empty target directory: joined as typed it would put the
// component at the root of the file system (of the current drive on
// Windows), which an unset shell variable is enough to ask for.
Result<void> checkTargetDirectory(std::string_view targetDirectory);

// Refuses a name whose four files could not all be made in the target
// directory, before any is: written one after the other, the first would
// stay and the directory with it while a longer one fails.
Result<void> checkFileNameLengths(std::string_view componentName, std::string_view targetDirectory);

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
