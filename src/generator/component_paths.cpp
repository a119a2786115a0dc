#include "generator/component_paths.hpp"

#include "generator/templates.hpp"
#include "platform/fs/names/file_names.hpp"
#include "platform/fs/names/path_parts.hpp"

#include <algorithm>
#include <vector>

namespace mkc {

std::vector<std::string_view> directoryLevelsOf(std::string_view name) {
    return pathParts(name);
}

namespace {

// How many directory levels below the target the name reaches, resolving
// ".." lexically; -1 once a ".." climbs above the target.
int depthBelowTarget(const std::vector<std::string_view>& levels) {
    int depth = 0;
    for (const std::string_view level : levels) {
        depth += level == ".." ? -1 : 1;
        if (depth < 0) {
            return -1;
        }
    }
    return depth;
}

Result<void> refuse(std::string_view componentName, std::string_view why) {
    std::string text = "the component name \"";
    text.append(componentName).append("\" ").append(why);
    return fail(std::move(text));
}

} // namespace

std::string capitalizeFirstLetter(std::string_view name) {
    std::string display(name);
    if (!display.empty() && display.front() >= 'a' && display.front() <= 'z') {
        display.front() = static_cast<char>(display.front() - 'a' + 'A');
    }
    return display;
}

Result<void> checkComponentName(std::string_view componentName) {
    if (componentName.empty()) {
        return fail("the component name is empty");
    }
    const std::vector<std::string_view> levels = directoryLevelsOf(componentName);
    if (depthBelowTarget(levels) <= 0) {
        return refuse(componentName, "does not name a directory inside the target directory");
    }
    // Lexically "s/x/.." is "s", but the system resolves ".." from wherever
    // a symlink "x" led: the target directory itself, or outside it.
    if (std::ranges::find(levels, "..") != levels.end()) {
        return refuse(componentName, "has a \"..\" part, which after a symlink may lead anywhere");
    }
    // Every level, not only the one made here: a level above it that the
    // system would read otherwise ("ui." as "ui", "nul" as a device,
    // "card:x" as a data stream) is not the directory the name spells.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        auto changed = systemChangesName(levels[i]);
        if (!changed) {
            continue;
        }
        if (i + 1 == levels.size()) {
            return refuse(componentName, *changed);
        }
        std::string part = "has a part \"";
        part.append(levels[i]).append("\" that ").append(*changed);
        return refuse(componentName, part);
    }
    return {};
}

ComponentPaths componentPaths(std::string_view componentName, std::string_view targetDirectory) {
    std::string directory = fillTemplate("%s/%s", {targetDirectory, componentName});
    ComponentPaths paths;
    paths.source = fillTemplate("%s/%s.tsx", {directory, componentName});
    paths.styleModule = fillTemplate("%s/%s.module.scss", {directory, componentName});
    paths.index = fillTemplate("%s/index.ts", {directory});
    paths.story = fillTemplate("%s/%s.stories.tsx", {directory, componentName});
    paths.directory = std::move(directory);
    return paths;
}

std::string mainIndexPath(std::string_view targetDirectory) {
    return fillTemplate("%s/index.ts", {targetDirectory});
}

} // namespace mkc
