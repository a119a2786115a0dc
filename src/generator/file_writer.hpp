// The component's files, each written whole at the place the walk below
// the component directory found for it.
#pragma once

#include "error.hpp"
#include "platform/fs/identity/file_identity.hpp"
#include "platform/fs/place/place.hpp"

#include <optional>
#include <string_view>

namespace mkc {

// What the component files must never be: the main index.
struct MainIndex {
    std::optional<FileIdentity> identity; // unknown where it cannot be reached
    std::string_view shown;
};

// Where the file `relative` (below the component directory, shown as
// `shown`) goes; refused when what is there now is the main index.
Result<Place> placeComponentFile(const NativeDirectory& component, std::string_view relative,
                                 std::string_view shown, bool isComponentIndex,
                                 const MainIndex& mainIndex);

// Makes `text` the whole content of the file at `place`, created if absent.
// The file opened is compared with the main index again before a byte is
// written, so that nothing put there since the check is written over.
Result<void> writeComponentFile(const Place& place, std::string_view text, bool isComponentIndex,
                                const MainIndex& mainIndex);

} // namespace mkc
