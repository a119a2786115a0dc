// The external commands a run executes, and how their results are shown.
#pragma once

#include "outcome.hpp"

#include <string>
#include <string_view>

namespace mkc {

// The component directory as the project's scripts must be given it. pnpm
// runs them in the package root, not in the working directory, so a relative
// directory formed below that root (`belowRoot`, "src" for a run in src/) is
// named from the root: "components/card" becomes "src/components/card", and
// a leading "../" climbs out of `belowRoot` first. An absolute directory, or
// a run at the root (`belowRoot` empty), keeps the directory as formed. On
// Windows a drive-relative "C:x" counts as relative when C is the drive of
// `workingDirectory`, whose current directory it is.
std::string directoryForScripts(std::string_view componentDirectory, std::string_view belowRoot,
                                std::string_view workingDirectory);

// `pnpm run format:file <dir>`, then `pnpm run lint:file <dir>/**`, with the
// component directory named from the package root. Each prints
// "Error executing command: <reason>" if it could not run or failed, then
// its captured output and one LF. No failure of a command reaches the
// caller; only an ending signal that came while one ran does, and then
// nothing is printed and the second does not run.
[[nodiscard]] Outcome runPostGenerationCommands(std::string_view componentDirectory);

} // namespace mkc
