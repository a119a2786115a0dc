// The checks that the component name and the target directory pass before
// anything is opened or made, and the forms the name takes in the texts.
#pragma once

#include "error.hpp"
#include "platform/fs/names/file_names.hpp"
#include "platform/native_types.hpp"

#include <optional>
#include <string>
#include <string_view>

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
// directory (held open as `target`, shown as `targetShown`), before any
// is: written one after the other, the first would stay and the directory
// with it while a longer one fails.
Result<void> checkFileNameLengths(std::string_view componentName, const NativeDirectory& target,
                                  std::string_view targetShown);

} // namespace mkc
