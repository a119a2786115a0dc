// Where a package manager started in the working directory runs a project's
// scripts: the package root, found as pnpm finds it.
#pragma once

#include "platform/fs/fs.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mkc {

// The working directory's path below its package root, its segments joined
// with "/" ("src", "packages/web/src"), or "" when pnpm would run the scripts
// in the working directory itself (also for an empty or relative path). pnpm (its npm-conf
// findPrefix) walks up from the working directory to the nearest directory that holds a
// package.json, package.json5, package.yaml, pnpm-workspace.yaml or
// node_modules entry, never looking at the file system's root; finding none,
// or a directory it cannot look into, it stays in the working directory. A
// working directory named node_modules counts as the directory above its
// trailing node_modules levels. `query` is queryPath, or a fake in tests.
std::string directoryBelowPackageRoot(std::string_view workingDirectory,
                                      const std::function<PathState(std::string_view)>& query);

} // namespace mkc
