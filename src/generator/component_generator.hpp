#pragma once

#include "error.hpp"

#include <string_view>

namespace mkc {

// Writes the component directory with its four files, then runs the
// project's format and lint scripts over it. Their failures are printed,
// not returned; only a signal that ends the run while they run is.
Result<void> createComponent(std::string_view componentName, std::string_view targetDirectory);

} // namespace mkc
