#include "generator/component_generator.hpp"

#include "generator/component_paths.hpp"
#include "generator/component_place.hpp"
#include "generator/file_writer.hpp"
#include "generator/templates.hpp"
#include "main_index/main_index.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/identity/file_identity.hpp"
#include "tooling/commands.hpp"

#include <array>
#include <span>
#include <vector>

namespace mkc {
namespace {

struct FileToWrite {
    std::string_view shown;
    std::string relative; // below the component directory
    std::string_view text;
};

// The component directory, made where it is missing (an existing one is
// reused), then held open: everything after acts in it.
Result<NativeDirectory> componentDirectory(const NativeDirectory& target,
                                           std::string_view targetDirectory,
                                           std::string_view componentName,
                                           const ComponentPaths& paths) {
    auto place = placeBelow(target, componentName, LastLink::kept, "mkdir", paths.directory);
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
    if (auto placed = checkComponentDirectory(*component, target, paths.directory, targetDirectory);
        !placed) {
        return std::unexpected(placed.error());
    }
    return component;
}

// The third of the four files below.
constexpr bool isComponentIndex(std::size_t file) {
    return file == 2;
}

// Every file is placed and checked before any is written.
Result<void> writeFiles(const NativeDirectory& component, std::span<const FileToWrite> files,
                        const MainIndex& mainIndex) {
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

Result<CreatedComponent> createComponent(std::string_view componentName,
                                         std::string_view targetDirectory) {
    const std::string displayName = capitalizeFirstLetter(componentName);
    if (auto checked = checkComponentName(componentName); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto checked = checkTargetDirectory(targetDirectory); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto checked = checkFileNameLengths(componentName, targetDirectory); !checked) {
        return std::unexpected(checked.error());
    }
    const ComponentPaths paths = componentPaths(componentName, targetDirectory);
    auto target = openTypedDirectory(targetDirectory, "mkdir", paths.directory);
    if (!target) {
        return std::unexpected(target.error());
    }
    if (auto spelled = checkSpellings(componentName, targetDirectory, *target); !spelled) {
        return std::unexpected(spelled.error());
    }
    auto component = componentDirectory(*target, targetDirectory, componentName, paths);
    if (!component) {
        return std::unexpected(component.error());
    }
    Result<Place> mainIndex = mainIndexPlace(*target, targetDirectory);

    const std::string name(componentName);
    const std::string source = componentSourceText(componentName, displayName);
    const std::string index = exportLine(componentName);
    const std::string story = storyText(displayName);
    const std::array files{
        FileToWrite{paths.source, name + ".tsx", source},
        FileToWrite{paths.styleModule, name + ".module.scss", styleModuleText},
        FileToWrite{paths.index, "index.ts", index},
        FileToWrite{paths.story, name + ".stories.tsx", story},
    };
    if (auto written = writeFiles(*component, files, MainIndex{mainIndex ? &*mainIndex : nullptr});
        !written) {
        return std::unexpected(written.error());
    }
    return CreatedComponent{runPostGenerationCommands(paths.directory), std::move(mainIndex)};
}

} // namespace mkc
