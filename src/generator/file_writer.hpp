// The component's files, each written whole at the place the walk below
// the component directory found for it.
#pragma once

#include "error.hpp"
#include "platform/fs/place/place.hpp"

#include <string_view>

namespace mkc {

// `mainIndex` is what the component files must never be: the main index,
// where the walk found it (nothing to compare where it could not). Its
// identity is asked again for each comparison, after the other file's: an
// identity asked earlier could be that of a file a parallel run has since
// replaced, whose number a new file may have been given.

// Where the file `relative` (below the component directory, shown as
// `shown`) goes; refused when what is there now is the main index.
Result<Place> placeComponentFile(const NativeDirectory& component, std::string_view relative,
                                 std::string_view shown, bool isComponentIndex,
                                 const Result<Place>& mainIndex);

// Makes `text` the whole content of the file at `place`, created if absent.
// The file opened is compared with the main index again before a byte is
// written, so that nothing put there since the check is written over.
Result<void> writeComponentFile(const Place& place, std::string_view text, bool isComponentIndex,
                                const Result<Place>& mainIndex);

} // namespace mkc
