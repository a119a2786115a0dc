#include "generator/component_paths.hpp"

#include "index_file.hpp"
#include "platform/fs/names/path_parts.hpp"
#include "platform/fs/names/path_syntax.hpp"

namespace mkc {
namespace {

#ifdef _WIN32
// After "\\?\" the system takes every character as it stands: "/" is no
// separator, and "." and ".." are names. Win32 resolves them lexically in
// any other path, so the name's are resolved so here, never above the
// drive's root ("\\?\C:\"); the directory stays as typed.
std::string joinVerbatim(std::string_view directory, std::string_view name) {
    std::string path(directory);
    const std::size_t rootEnd = rootOf(path).length;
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
    const PathRoot root = rootOf(directory);
    if (root.kind == RootKind::driveRelative && root.length == directory.size()) {
        return std::string(directory).append(name);
    }
    if (root.kind == RootKind::verbatim) {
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
