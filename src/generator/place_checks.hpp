// Where the component would land, asked of the file system rather than
// read from the spelling: a symlink, a junction, another case or a short
// name can make two spellings one directory. Every question goes to the
// directories held open, the ones the files are then created in.
#pragma once

#include "error.hpp"
#include "platform/fs/identity/file_identity.hpp"
#include "platform/native_types.hpp"

#include <optional>
#include <string_view>

namespace mkc {

// Refuses, before anything is created, a name with a level that the file
// system resolves to an entry spelled otherwise ("Card" for an existing
// "card" where case is not told apart).
Result<void> checkSpellings(std::string_view componentName, std::string_view targetDirectory,
                            const NativeDirectory& target);

// Refuses a component directory that is the target directory itself or a
// directory above it: its index.ts would be the main index, or the index of
// a directory that holds it. Where the directories above the target cannot
// all be seen, it refuses one that is not below the target as well.
Result<void> checkComponentDirectory(const NativeDirectory& component,
                                     const NativeDirectory& target, std::string_view name,
                                     std::string_view shown, std::string_view targetShown);

// Refuses a component file that is the main index (`mainIndex`, shown as
// `mainShown`); a card.tsx linked to it would have the template written
// over it. Nothing to compare when either is unknown.
Result<void> checkNotMainIndex(const std::optional<FileIdentity>& file, std::string_view shown,
                               bool isComponentIndex, const std::optional<FileIdentity>& mainIndex,
                               std::string_view mainShown);

} // namespace mkc
