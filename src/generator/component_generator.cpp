#include "generator/component_generator.hpp"

#include "generator/component_paths.hpp"
#include "generator/component_place.hpp"
#include "generator/file_writer.hpp"
#include "generator/templates.hpp"
#include "platform/fs/fs.hpp"
#include "tooling/commands.hpp"

#include <array>

namespace mkc {
namespace {

// Only a path the system reports as missing is created: an existing
// directory is reused, and anything else surfaces at the first file write.
Result<void> makeDirectoryIfMissing(std::string_view componentPath,
                                    std::string_view targetDirectory) {
    if (queryPath(componentPath) != PathState::missing) {
        return {};
    }
    return makeDirectory(componentPath, targetDirectory);
}

struct FileToWrite {
    std::string_view path;
    std::string_view text;
};

} // namespace

Result<Outcome> createComponent(std::string_view componentName, std::string_view targetDirectory) {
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
    if (auto placed = checkComponentPlace(componentName, targetDirectory, paths); !placed) {
        return std::unexpected(placed.error());
    }
    if (auto made = makeDirectoryIfMissing(paths.directory, targetDirectory); !made) {
        return std::unexpected(made.error());
    }

    const std::string source = componentSourceText(componentName, displayName);
    const std::string index = exportLine(componentName);
    const std::string story = storyText(displayName);
    const std::array files{
        FileToWrite{paths.source, source},
        FileToWrite{paths.styleModule, styleModuleText},
        FileToWrite{paths.index, index},
        FileToWrite{paths.story, story},
    };
    for (const FileToWrite& file : files) {
        if (auto written = writeToFile(file.path, file.text, targetDirectory); !written) {
            return std::unexpected(written.error());
        }
    }

    return runPostGenerationCommands(paths.directory);
}

} // namespace mkc
