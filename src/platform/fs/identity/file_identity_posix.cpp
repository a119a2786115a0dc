#include "platform/fs/identity/file_identity.hpp"
#include "platform/fs/names/path_parts.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <fstream>
#include <sstream>
#include <sys/sysmacros.h>
#endif

namespace mkc {

FileIdentity identityIn(const struct stat& status) {
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

Result<FileIdentity> identityAt(std::string_view path) {
    struct stat status {};
    if (::stat(std::string(path).c_str(), &status) != 0) {
        return failAt("open", path, errnoReason(errno));
    }
    return identityIn(status);
}

std::optional<FileIdentity> identityOf(const NativeFile& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return std::nullopt;
    }
    return identityIn(status);
}

std::optional<FileIdentity> identityAt(const NativeDirectory& directory, std::string_view name) {
    struct stat status {};
    if (::fstatat(directory.get(), std::string(name).c_str(), &status, 0) != 0) {
        return std::nullopt;
    }
    return identityIn(status);
}

std::optional<FileIdentity> identityAt(const Place& place) {
    return identityAt(place.directory, place.name);
}

// O_PATH opens nothing for reading, so neither a FIFO nor a device there
// notices it.
NativeFile holdForIdentity(const Place& place) {
#ifdef O_PATH
    return FileDescriptor(::openat(place.directory.get(), place.name.c_str(), O_PATH | O_CLOEXEC));
#else
    static_cast<void>(place);
    return {};
#endif
}

namespace {

#ifdef O_PATH
constexpr int directoryOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directoryOnly = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// No directory is deeper than a path can be long.
constexpr int deepestLevel = PATH_MAX / 2;

struct Level {
    FileIdentity identity;
    bool mountRoot; // or not known not to be one
};

std::optional<Level> levelOf(const FileDescriptor& directory) {
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx status {};
    if (::statx(directory.get(), "", AT_EMPTY_PATH, STATX_INO, &status) != 0) {
        return std::nullopt;
    }
    const bool known = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    return Level{FileIdentity{static_cast<std::uint64_t>(
                                  makedev(status.stx_dev_major, status.stx_dev_minor)),
                              status.stx_ino},
                 !known || (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0};
#else
    const auto identity = identityOf(directory);
    if (!identity) {
        return std::nullopt;
    }
    return Level{*identity, true};
#endif
}

struct Climb {
    std::vector<FileIdentity> levels;
    bool pastAMountRoot = false; // below the top: what lies above it may be hidden
};

// Up by "..", through the descriptors, until the root, whose ".." is
// itself.
Climb climbByDotDot(int directory) {
    Climb climb;
    FileDescriptor level(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    bool lastWasMountRoot = false;
    for (int depth = 0; level.valid() && depth < deepestLevel; ++depth) {
        const auto found = levelOf(level);
        if (!found || std::ranges::find(climb.levels, found->identity) != climb.levels.end()) {
            break;
        }
        climb.pastAMountRoot = climb.pastAMountRoot || lastWasMountRoot;
        lastWasMountRoot = found->mountRoot;
        climb.levels.push_back(found->identity);
        level = FileDescriptor(::openat(level.get(), "..", directoryOnly));
    }
    return climb;
}

#ifdef __linux__
// A path in /proc/self/mountinfo has its space, tab, newline and backslash
// written as three octal digits after a backslash.
bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

std::string unescapedMountPath(std::string_view field) {
    std::string path;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size() && isOctalDigit(field[at + 1]) &&
            isOctalDigit(field[at + 2]) && isOctalDigit(field[at + 3])) {
            path.push_back(static_cast<char>(((field[at + 1] - '0') << 6) |
                                             ((field[at + 2] - '0') << 3) | (field[at + 3] - '0')));
            at += 3;
        } else {
            path.push_back(field[at]);
        }
    }
    return path;
}

struct Mount {
    std::string id;
    std::string device; // major:minor
    std::string root;   // the directory of its file system it shows
    std::string point;  // where it shows it
};

std::vector<Mount> mounts() {
    std::vector<Mount> all;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        Mount mount;
        std::string parent;
        std::string root;
        std::string point;
        if (fields >> mount.id >> parent >> mount.device >> root >> point) {
            mount.root = unescapedMountPath(root);
            mount.point = unescapedMountPath(point);
            all.push_back(std::move(mount));
        }
    }
    return all;
}

std::string mountIdOf(int directory) {
    std::ifstream information("/proc/self/fdinfo/" + std::to_string(directory));
    std::string key;
    std::string value;
    while (information >> key >> value) {
        if (key == "mnt_id:") {
            return value;
        }
    }
    return {};
}

std::string pathOf(int directory) {
    std::string path(PATH_MAX, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(directory);
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

// `path` with `prefix` (a directory, "/" for the root) in front, or nullopt
// when `path` does not lie in it.
std::optional<std::string> below(std::string_view prefix, std::string_view path) {
    if (prefix == "/") {
        return std::string(path);
    }
    if (!path.starts_with(prefix) || (path.size() > prefix.size() && path[prefix.size()] != '/')) {
        return std::nullopt;
    }
    return std::string(path.substr(prefix.size()));
}

// Where the directory lies in its file system, shown through another mount
// of that file system that shows more of it; "" when none does.
std::string pathThroughWiderMount(int directory) {
    const std::vector<Mount> all = mounts();
    const std::string id = mountIdOf(directory);
    const auto own = std::ranges::find(all, id, &Mount::id);
    if (own == all.end() || own->root == "/") {
        return {};
    }
    const auto inMount = below(own->point, pathOf(directory));
    if (!inMount) {
        return {};
    }
    const std::string inFileSystem = own->root + *inMount;
    const Mount* widest = nullptr;
    std::string inWidest;
    for (const Mount& other : all) {
        auto inOther = other.device == own->device ? below(other.root, inFileSystem) : std::nullopt;
        if (inOther && (widest == nullptr || other.root.size() < widest->root.size())) {
            widest = &other;
            inWidest = std::move(*inOther);
        }
    }
    if (widest == nullptr || widest->root.size() >= own->root.size()) {
        return {};
    }
    return (widest->point == "/" ? "" : widest->point) + inWidest;
}

// Every level of `path` from the root down, each opened from the one above
// without following a link; empty unless the last is the directory itself.
std::vector<FileIdentity> identitiesDown(const std::string& path, const FileIdentity& directory) {
    std::vector<FileIdentity> levels;
    FileDescriptor level(::open("/", directoryOnly));
    for (const std::string_view part : pathParts(path)) {
        if (const auto identity = identityOf(level)) {
            levels.push_back(*identity);
        }
        level = FileDescriptor(
            ::openat(level.get(), std::string(part).c_str(), directoryOnly | O_NOFOLLOW));
        if (!level.valid()) {
            return {};
        }
    }
    const auto last = identityOf(level);
    if (!last || *last != directory) {
        return {};
    }
    return levels;
}
#endif

} // namespace

std::vector<FileIdentity> identitiesFromHereUp(const NativeDirectory& directory) {
    Climb climb = climbByDotDot(directory.get());
    std::vector<FileIdentity>& levels = climb.levels;
#ifdef __linux__
    if (levels.empty() || !climb.pastAMountRoot) {
        return levels;
    }
    const std::string wider = pathThroughWiderMount(directory.get());
    if (wider.empty()) {
        return levels;
    }
    for (const FileIdentity& level : identitiesDown(wider, levels.front())) {
        if (std::ranges::find(levels, level) == levels.end()) {
            levels.push_back(level);
        }
    }
#endif
    return levels;
}

} // namespace mkc
