// The external commands a run executes, and how their results are shown.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mkc {

// Runs the program found on the search path, waits for it, and prints
// "Error executing command: <reason>" if it could not run or failed, then
// its captured output and one LF. Never fails the caller.
void runCommand(std::string_view program, std::span<const std::string> arguments);

// `pnpm run format:file <dir>`, then `pnpm run lint:file <dir>/**`.
void runPostGenerationCommands(std::string_view componentDirectory);

} // namespace mkc
