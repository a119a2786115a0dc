/*
 * Finds a second path to an open directory through a mount that shows more of the same file
 * system. The descriptor overload gathers three things from /proc: the mount list, the directory's
 * mount id and its path. The text overload then turns that path into one inside the file system
 * and looks for the mount with the shortest root that still contains it. Failed reads become empty
 * strings, which match no mount and so end in nullopt.
 */
#include "platform/fs/identity/mount_table_linux.hpp"

#ifdef __linux__

#include "platform/posix_descriptor.hpp"
#include "platform/retry.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace mkc {
namespace {

// A path in /proc/self/mountinfo has its space, tab, newline and backslash
// written as three octal digits after a backslash.
bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// Each escape is decoded once, left to right: "\040" gives 0, 4 << 3 and 0, which is 32, a space.
// A backslash without three octal digits after it is kept as it stands.
std::string unescapedMountPath(std::string_view field) {
    std::string path;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size() && isOctalDigit(field[at + 1]) &&
            isOctalDigit(field[at + 2]) && isOctalDigit(field[at + 3])) {
            path.push_back(static_cast<char>(((field[at + 1] - '0') << 6) |
                                             ((field[at + 2] - '0') << 3) | (field[at + 3] - '0')));
            // With the loop's own step this passes all four characters, so a decoded backslash
            // never starts another escape.
            at += 3;
        } else {
            path.push_back(field[at]);
        }
    }
    return path;
}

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
        const ssize_t got = retryAfterSignal(-1, ::read, file.get(), chunk.data(), chunk.size());
        // An error ends the loop as the end of the file does, leaving what was read so far.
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
        // The last field has no blank after it, so npos is cut down to the rest of the line.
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
        // Steps over the newline too, but not past the end when the last line lacks one.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

std::string mountIdOf(int directory) {
    std::string id;
    // The text is a temporary that lives until this call returns; the fields only view it, so the
    // id is copied out.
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
    // The general test below would look for a second "/" right after the root's own.
    if (prefix == "/") {
        return std::string(path);
    }
    // The prefix must end at a part boundary: "/srv/da" does not contain "/srv/data". A path equal
    // to the prefix passes and gives "".
    if (!path.starts_with(prefix) || (path.size() > prefix.size() && path[prefix.size()] != '/')) {
        return std::nullopt;
    }
    return std::string(path.substr(prefix.size()));
}

} // namespace

std::vector<Mount> mountsIn(std::string_view mountInfo) {
    std::vector<Mount> all;
    forEachLine(mountInfo, [&all](std::string_view line) {
        const std::vector<std::string_view> fields = fieldsOf(line);
        // Fields 0, 2, 3 and 4 are read, so a shorter line is skipped.
        if (fields.size() >= 5) {
            all.push_back(Mount{std::string(fields[0]), std::string(fields[2]),
                                unescapedMountPath(fields[3]), unescapedMountPath(fields[4])});
        }
    });
    return all;
}

std::optional<std::string> pathThroughWiderMount(const std::vector<Mount>& mounts,
                                                 std::string_view mountId, std::string_view path) {
    const auto own = std::ranges::find(mounts, mountId, &Mount::id);
    if (own == mounts.end()) {
        return std::nullopt;
    }
    if (own->root == "/") {
        return std::string();
    }
    const auto inMount = below(own->point, path);
    if (!inMount) {
        return std::nullopt;
    }
    // With root "/srv/data", point "/data" and path "/data/x", this is "/srv/data/x". A mount of
    // the same device with root "/" at "/mnt" then gives "/mnt/srv/data/x".
    const std::string inFileSystem = own->root + *inMount;
    const Mount* widest = nullptr;
    std::string inWidest;
    for (const Mount& other : mounts) {
        auto inOther = other.device == own->device ? below(other.root, inFileSystem) : std::nullopt;
        // On equal root lengths the mount listed first stays.
        if (inOther && (widest == nullptr || other.root.size() < widest->root.size())) {
            widest = &other;
            inWidest = std::move(*inOther);
        }
    }
    // The directory's own mount takes part in the search, so a result no wider than it is no help.
    if (widest == nullptr || widest->root.size() >= own->root.size()) {
        return std::nullopt;
    }
    // A point of "/" is dropped, since the remainder brings its own slash.
    return (widest->point == "/" ? "" : widest->point) + inWidest;
}

std::optional<std::string> pathThroughWiderMount(int directory) {
    const std::vector<Mount> mounts = mountsIn(procText("/proc/self/mountinfo"));
    const std::string id = mountIdOf(directory);
    return pathThroughWiderMount(mounts, id, pathOf(directory));
}

} // namespace mkc

#endif
