#include "tooling/pnpm_package_root.hpp"

#include "platform/fs/names/path_parts.hpp"
#include "platform/fs/names/path_syntax.hpp"

#include <array>
#include <vector>

namespace mkc {
namespace {

// The entries whose presence makes a directory the package root, in the
// order pnpm 10's findPrefix lists them.
constexpr std::array packageRootMarkers{"node_modules", "package.json", "package.json5",
                                        "package.yaml", "pnpm-workspace.yaml"};

// The path's segments below its root, without empty ones.
std::vector<std::string_view> segmentsOf(std::string_view path) {
    return pathParts(path.substr(rootOf(path).length));
}

std::string joined(const std::vector<std::string_view>& segments, std::size_t from) {
    std::string path;
    for (std::size_t i = from; i < segments.size(); ++i) {
        if (!path.empty()) {
            path.push_back('/');
        }
        path.append(segments[i]);
    }
    return path;
}

// The directory made of the root and the first `count` segments.
std::string prefixOf(std::string_view path, const std::vector<std::string_view>& segments,
                     std::size_t count) {
    std::string directory(path.substr(0, rootOf(path).length));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            directory.push_back('/');
        }
        directory.append(segments[i]);
    }
    return directory;
}

// pnpm stops before "/" and a drive's root ("C:\"), but a UNC share's root
// is not one of those, and it looks there too: Node's path.dirname stops
// at "\\server\share\", which is a directory like any other to readdir.
bool looksInRoot(std::string_view path) {
    const RootKind kind = rootOf(path).kind;
    return kind == RootKind::share || kind == RootKind::verbatim;
}

} // namespace

std::string directoryBelowPackageRoot(std::string_view workingDirectory,
                                      const std::function<PathState(std::string_view)>& query) {
    const std::vector<std::string_view> segments = segmentsOf(workingDirectory);
    if (!isRootedPath(workingDirectory) || segments.empty()) {
        return "";
    }
    std::size_t level = segments.size();
    while (level > 0 && segments[level - 1] == "node_modules") {
        --level;
    }
    if (level < segments.size()) {
        return joined(segments, level);
    }
    const std::size_t lowest = looksInRoot(workingDirectory) ? 0 : 1;
    for (std::size_t above = 0; above + lowest <= segments.size(); ++above) {
        level = segments.size() - above;
        const std::string directory = prefixOf(workingDirectory, segments, level);
        for (const char* marker : packageRootMarkers) {
            const PathState state = query(directory + "/" + marker);
            if (state == PathState::present) {
                return joined(segments, level);
            }
            if (state == PathState::unknown) {
                return "";
            }
        }
    }
    return "";
}

} // namespace mkc
