/*
 * Identifies files through open directories and works out which directories lie above one. The
 * climb goes up by ".." and notes whether it passed the root of a mount. Where it did, on Linux, a
 * path through a wider mount is walked down from "/" and the levels it adds are merged in. A
 * cheaper check answers whether one directory is a few plain steps below another, and gives up at
 * a mount root.
 */
#include "platform/fs/identity/file_identity.hpp"
#include "platform/fs/identity/mount_table_linux.hpp"
#include "platform/fs/names/path_parts.hpp"

#include <algorithm>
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
    // The kernel sets a mask bit for each attribute it can report; without it, a clear attribute
    // bit proves nothing, so the level counts as a mount root.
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
    // Starts with the directory itself and goes upwards; identitiesFromHereUp relies on the front
    // being that directory.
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
        // A level seen before means the root was reached, as its ".." gives the root again.
        if (!found || std::ranges::find(climb.levels, found->identity) != climb.levels.end()) {
            break;
        }
        // Uses the level below, not this one: a mount root counts only once another directory is
        // found above it. The topmost root, though itself a mount root, therefore leaves the flag
        // false.
        climb.pastAMountRoot = climb.pastAMountRoot || lastWasMountRoot;
        lastWasMountRoot = found->mountRoot;
        climb.levels.push_back(found->identity);
        level = FileDescriptor(::openat(level.get(), "..", directoryOnly));
    }
    return climb;
}

#ifdef __linux__
// Every level of `path` from the root down, each opened from the one above
// without following a link; empty unless the last is the directory itself.
std::vector<FileIdentity> identitiesDown(const std::string& path, const FileIdentity& directory) {
    std::vector<FileIdentity> levels;
    FileDescriptor level(::open("/", directoryOnly));
    for (const std::string_view part : pathParts(path)) {
        // Records the level before stepping into the next part, so the last directory is checked
        // below but not listed: "/a/b" yields "/" and "a".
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

// Without STATX_ATTR_MOUNT_ROOT every level counts as a mount root, and so
// nothing lies plainly below.
bool liesPlainlyBelow(const NativeDirectory& directory, const NativeDirectory& ancestor,
                      std::size_t levels) {
    const auto wanted = identityOf(ancestor);
    FileDescriptor level(::fcntl(directory.get(), F_DUPFD_CLOEXEC, 0));
    // The comparison follows each step up, so a directory is not below itself. From /p/a/b to /p
    // takes two steps: with `levels` 2 the answer is true, with 1 it is false.
    for (std::size_t step = 0; wanted && level.valid() && step < levels; ++step) {
        const auto found = levelOf(level);
        if (!found || found->mountRoot) {
            return false;
        }
        level = FileDescriptor(::openat(level.get(), "..", directoryOnly));
        if (const auto up = identityOf(level); up && *up == *wanted) {
            return true;
        }
    }
    return false;
}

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
    // The path may have come to lead elsewhere, so its end must still be the directory the climb
    // began at; otherwise nothing is added.
    const std::vector<FileIdentity> down = identitiesDown(*wider, ancestry.levels.front());
    ancestry.complete = !down.empty() || ancestry.levels.size() == 1;
    for (const FileIdentity& level : down) {
        // Both routes can share levels, such as the root, and each is kept once.
        if (std::ranges::find(ancestry.levels, level) == ancestry.levels.end()) {
            ancestry.levels.push_back(level);
        }
    }
#endif
    return ancestry;
}

} // namespace mkc
