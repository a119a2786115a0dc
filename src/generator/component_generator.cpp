/*
 * Takes a component from its two arguments to four written files in four calls, each needing the
 * result of an earlier one: the plan, the open target, the open component directory, then the
 * files. The first failure ends a step, and its error goes back to the caller as it came. Below
 * the target, entries are reached from an open directory and a relative name, with the joined path
 * passed along as the text to show.
 */
#include "generator/component_generator.hpp"

#include "generator/component_name.hpp"
#include "generator/file_writer.hpp"
#include "generator/place_checks.hpp"
#include "generator/templates.hpp"
#include "index_file.hpp"
#include "platform/fs/fs.hpp"

#include <array>
#include <span>
#include <vector>

namespace mkc {
namespace {

struct FileToWrite {
    // A view, like `text`: the plan and the strings behind both must outlive the write. `relative`
    // owns its string because it is put together on the spot.
    std::string_view shown;
    std::string relative; // below the component directory
    std::string_view text;
};

// The third of the four files below.
constexpr bool isComponentIndex(std::size_t file) {
    // Counts from zero in the array that writeComponentFiles builds, so reordering that array
    // means changing this number too.
    return file == 2;
}

// Every file is placed and checked before any is written.
Result<void> writeFiles(const NativeDirectory& component, std::span<const FileToWrite> files,
                        const Result<Place>& mainIndex) {
    std::vector<Place> places;
    places.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto place = placeComponentFile(component, files[i].relative, files[i].shown,
                                        isComponentIndex(i), mainIndex);
        if (!place) {
            return std::unexpected(place.error());
        }
        places.push_back(std::move(*place));
    }
    // `places[i]` belongs to `files[i]`, as the first loop pushes one place per file in order. A
    // failure here leaves the files already written where they are.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto written =
                writeComponentFile(places[i], files[i].text, isComponentIndex(i), mainIndex);
            !written) {
            return written;
        }
    }
    return {};
}

} // namespace

Result<ComponentPlan> planComponent(std::string_view componentName,
                                    std::string_view targetDirectory) {
    if (auto checked = checkComponentName(componentName); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto checked = checkTargetDirectory(targetDirectory); !checked) {
        return std::unexpected(checked.error());
    }
    // The plan keeps views of both arguments, so their characters must live as long as it does.
    return ComponentPlan{componentName, targetDirectory,
                         componentPaths(componentName, targetDirectory), exportLine(componentName)};
}

Result<NativeDirectory> openTarget(const ComponentPlan& plan) {
    // The operation and path handed over are those of making the component directory, which is
    // what the user asked for, not of opening the target.
    auto target = openTypedDirectory(plan.targetDirectory, "mkdir", plan.paths.directory);
    if (!target) {
        return target;
    }
    if (auto fits = checkFileNameLengths(plan.name, *target, plan.targetDirectory); !fits) {
        return std::unexpected(fits.error());
    }
    if (auto spelled = checkSpellings(plan.name, plan.targetDirectory, *target); !spelled) {
        return std::unexpected(spelled.error());
    }
    return target;
}

Result<NativeDirectory> makeComponentDirectory(const NativeDirectory& target,
                                               const ComponentPlan& plan) {
    const ComponentPaths& paths = plan.paths;
    auto place = placeBelow(target, plan.name, LastLink::kept, "mkdir", paths.directory);
    if (!place) {
        return std::unexpected(place.error());
    }
    if (auto made = makeDirectoryAt(*place); !made) {
        return std::unexpected(made.error());
    }
    auto component = directoryAt(*place, "open", paths.source);
    if (!component) {
        return component;
    }
    // Asked of the directory just opened, since an existing one is reused and may have been
    // reached through a link.
    if (auto placed = checkComponentDirectory(*component, target, plan.name, paths.directory,
                                              plan.targetDirectory);
        !placed) {
        return std::unexpected(placed.error());
    }
    return component;
}

Result<void> writeComponentFiles(const NativeDirectory& component, const ComponentPlan& plan,
                                 const Result<Place>& mainIndex) {
    const std::string displayName = capitalizeFirstLetter(plan.name);
    const std::string name(plan.name);
    const std::string source = componentSourceText(plan.name, displayName);
    const std::string story = storyText(displayName);
    // For "card" these are card.tsx, card.module.scss, index.ts and card.stories.tsx. The index
    // has to stay third for isComponentIndex.
    const std::array files{
        FileToWrite{plan.paths.source, name + ".tsx", source},
        FileToWrite{plan.paths.styleModule, name + ".module.scss", styleModuleText},
        FileToWrite{plan.paths.index, std::string(indexFileName), plan.exportLine},
        FileToWrite{plan.paths.story, name + ".stories.tsx", story},
    };
    return writeFiles(component, files, mainIndex);
}

} // namespace mkc
