// The component's part of the run, step by step, for main to call in its
// order: what the arguments make of it, the target directory held open,
// the component directory made there, and its four files written.
#pragma once

#include "error.hpp"
#include "generator/component_paths.hpp"
#include "platform/fs/place/place.hpp"

#include <string>
#include <string_view>

namespace mkc {

// What the two arguments make of the component, checked before anything
// is opened.
struct ComponentPlan {
    std::string_view name;            // as typed
    std::string_view targetDirectory; // as typed
    ComponentPaths paths;
    // "export * from './<module path>'": the component index, and the line
    // the main index gains.
    std::string exportLine;
};

// Refuses a name or target directory that cannot make a component inside
// it (component_name.hpp), before any file is looked at.
Result<ComponentPlan> planComponent(std::string_view componentName,
                                    std::string_view targetDirectory);

// The target directory, held open, once the name's file names fit its
// file system and no level of the name leads to an entry spelled otherwise.
Result<NativeDirectory> openTarget(const ComponentPlan& plan);

// The component directory, made where it is missing (an existing one is
// reused), then held open, refused where it is the target directory or
// one above it: everything after acts in it.
Result<NativeDirectory> makeComponentDirectory(const NativeDirectory& target,
                                               const ComponentPlan& plan);

// The four files, each placed and checked before any is written, none of
// them written over the main index (`mainIndex`, where the walk found it).
Result<void> writeComponentFiles(const NativeDirectory& component, const ComponentPlan& plan,
                                 const Result<Place>& mainIndex);

} // namespace mkc
