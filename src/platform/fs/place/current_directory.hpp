// The working directory, which relative paths start from.
#pragma once

#include <optional>
#include <string>

namespace mkc {

// The working directory as the system gives it (getcwd, GetCurrentDirectoryW),
// which is also what Node's process.cwd() gives pnpm: on POSIX the physical
// path, with symlinks resolved. nullopt when the system cannot say.
std::optional<std::string> currentDirectory();

} // namespace mkc
