#include "platform/fs/identity/file_identity.hpp"
#include "platform/fs/names/path_parts.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef __linux__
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

// The whole of a small file under /proc, read with plain calls: the
// program carries no stream library for the few lines it needs.
std::string procText(const std::string& path) {
    std::string text;
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return text;
    }
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

// The fields of one line, split at spaces.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            break;
        }
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return fields;
}

template <typename EachLine> void forEachLine(std::string_view text, EachLine each) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        each(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

std::vector<Mount> mounts() {
    std::vector<Mount> all;
    forEachLine(procText("/proc/self/mountinfo"), [&all](std::string_view line) {
        const std::vector<std::string_view> fields = fieldsOf(line);
        if (fields.size() >= 5) {
            all.push_back(Mount{std::string(fields[0]), std::string(fields[2]),
                                unescapedMountPath(fields[3]), unescapedMountPath(fields[4])});
        }
    });
    return all;
}

std::string mountIdOf(int directory) {
    std::string id;
    forEachLine(procText("/proc/self/fdinfo/" + std::to_string(directory)),
                [&id](std::string_view line) {
                    const std::vector<std::string_view> fields = fieldsOf(line);
                    if (fields.size() >= 2 && fields[0] == "mnt_id:") {
                        id = fields[1];
                    }
                });
    return id;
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
// of that file system that shows more of it; "" when it needs none (its
// mount shows its file system from the root), nullopt when it needs one
// and none is listed (a chroot, a container, no /proc).
std::optional<std::string> pathThroughWiderMount(int directory) {
    const std::vector<Mount> all = mounts();
    const std::string id = mountIdOf(directory);
    const auto own = std::ranges::find(all, id, &Mount::id);
    if (own == all.end()) {
        return std::nullopt;
    }
    if (own->root == "/") {
        return std::string();
    }
    const auto inMount = below(own->point, pathOf(directory));
    if (!inMount) {
        return std::nullopt;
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
        return std::nullopt;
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

Ancestry identitiesFromHereUp(const NativeDirectory& directory) {
    Climb climb = climbByDotDot(directory.get());
    Ancestry ancestry{std::move(climb.levels), true};
#ifdef __linux__
    if (ancestry.levels.empty() || !climb.pastAMountRoot) {
        return ancestry;
    }
    const std::optional<std::string> wider = pathThroughWiderMount(directory.get());
    if (!wider) {
        ancestry.complete = false;
        return ancestry;
    }
    if (wider->empty()) {
        return ancestry;
    }
    const std::vector<FileIdentity> down = identitiesDown(*wider, ancestry.levels.front());
    ancestry.complete = !down.empty() || ancestry.levels.size() == 1;
    for (const FileIdentity& level : down) {
        if (std::ranges::find(ancestry.levels, level) == ancestry.levels.end()) {
            ancestry.levels.push_back(level);
        }
    }
#endif
    return ancestry;
}

} // namespace mkc
