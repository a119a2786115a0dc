// The external commands a run executes, and how their results are shown.
#pragma once

#include "error.hpp"

#include <span>
#include <string>
#include <string_view>

namespace mkc {

// Runs the program found on the search path, waits for it, and prints
// "Error executing command: <reason>" if it could not run or failed, then
// its captured output and one LF. No failure of the command fails the
// caller; only a signal that ends the run does (Error::endingSignal), and
// then nothing is printed.
Result<void> runCommand(std::string_view program, std::span<const std::string> arguments);

// `pnpm run format:file <dir>`, then `pnpm run lint:file <dir>/**`.
Result<void> runPostGenerationCommands(std::string_view componentDirectory);

} // namespace mkc
