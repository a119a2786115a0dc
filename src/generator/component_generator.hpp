#pragma once

#include "error.hpp"
#include "platform/fs/place/place.hpp"
#include "platform/signals/signals.hpp"

#include <string_view>

namespace mkc {

struct CreatedComponent {
    // An ending signal that came while the commands ran, if one did.
    Outcome outcome;
    // Where the export line goes, found by the walk that placed the
    // component, or why it cannot go there (reported only once the
    // component was made and the commands ran).
    Result<Place> mainIndex;
};

// Writes the component directory with its four files, then runs the
// project's format and lint scripts over it. Their failures are printed,
// not returned.
Result<CreatedComponent> createComponent(std::string_view componentName,
                                         std::string_view targetDirectory);

} // namespace mkc
