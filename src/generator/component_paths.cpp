#include "generator/component_paths.hpp"

#include "generator/templates.hpp"

namespace mkc {
namespace {

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// How many directory levels below the target the name reaches, resolving
// "." and ".." lexically; -1 once a ".." climbs above the target.
int depthBelowTarget(std::string_view name) {
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) {
            ++end;
        }
        const std::string_view segment = name.substr(start, end - start);
        if (segment == "..") {
            if (--depth < 0) {
                return -1;
            }
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return depth;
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
    if (depthBelowTarget(componentName) <= 0) {
        std::string text = "the component name \"";
        text.append(componentName)
            .append("\" does not name a directory inside the target directory");
        return fail(std::move(text));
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

} // namespace mkc
