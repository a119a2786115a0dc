#pragma once

#include "error.hpp"
#include "outcome.hpp"

#include <string_view>

namespace mkc {

// Writes the component directory with its four files, then runs the
// project's format and lint scripts over it. Their failures are printed,
// not returned; an ending signal that came while they ran is the outcome.
Result<Outcome> createComponent(std::string_view componentName, std::string_view targetDirectory);

} // namespace mkc
