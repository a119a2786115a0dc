#include "generator/component_paths.hpp"

#include "index_file.hpp"
#include "platform/fs/names/path_parts.hpp"

namespace mkc {
namespace {

#ifdef _WIN32
// After "\\?\" the system takes every character as it stands: "/" is no
// separator, and "." and ".." are names. Win32 resolves them lexically in
// any other path, so the name's are resolved so here, never above the
// drive's root ("\\?\C:\"); the directory stays as typed.
std::string joinVerbatim(std::string_view directory, std::string_view name) {
    std::string path(directory);
    const std::size_t separator = path.find('\\', 4);
    const std::size_t rootEnd = separator == std::string::npos ? path.size() : separator + 1;
    while (path.size() > rootEnd && path.ends_with('\\')) {
        path.pop_back();
    }
    for (const std::string_view part : pathParts(name)) {
        if (part == "..") {
            const std::size_t last = path.rfind('\\');
            path.resize(last < rootEnd ? rootEnd : last);
            continue;
        }
        if (!path.ends_with('\\')) {
            path.push_back('\\');
        }
        path.append(part);
    }
    return path;
}
#endif

} // namespace

std::string joinPath(std::string_view directory, std::string_view name) {
#ifdef _WIN32
    const bool driveOnly = directory.size() == 2 && directory[1] == ':' &&
                           ((directory[0] >= 'A' && directory[0] <= 'Z') ||
                            (directory[0] >= 'a' && directory[0] <= 'z'));
    if (driveOnly) {
        return std::string(directory).append(name);
    }
    if (directory.starts_with("\\\\?\\")) {
        return joinVerbatim(directory, name);
    }
#endif
    std::string path(directory);
    path.push_back('/');
    return path.append(name);
}

ComponentPaths componentPaths(std::string_view componentName, std::string_view targetDirectory) {
    std::string directory = joinPath(targetDirectory, componentName);
    const std::string name(componentName);
    ComponentPaths paths;
    paths.source = joinPath(directory, name + ".tsx");
    paths.styleModule = joinPath(directory, name + ".module.scss");
    paths.index = joinPath(directory, indexFileName);
    paths.story = joinPath(directory, name + ".stories.tsx");
    paths.directory = std::move(directory);
    paths.mainIndex = mainIndexPath(targetDirectory);
    return paths;
}

std::string mainIndexPath(std::string_view targetDirectory) {
    return joinPath(targetDirectory, indexFileName);
}

} // namespace mkc
