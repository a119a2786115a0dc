#include "platform/fs/place/own_links_posix.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace mkc {
namespace {

// The kernel's own limit on the links one lookup follows (Linux's
// MAXSYMLINKS).
constexpr int maximumLinks = 40;

// An open with O_NOFOLLOW that met a symlink: ELOOP on Linux and macOS,
// EMLINK on FreeBSD, EFTYPE on NetBSD.
bool metSymlink(int error) {
#ifdef EFTYPE
    return error == ELOOP || error == EMLINK || error == EFTYPE;
#else
    return error == ELOOP || error == EMLINK;
#endif
}

// Linux's fs.protected_symlinks lets a link in a sticky world-writable
// directory be followed by its owner, or where the directory's owner owns
// it; here a link below the typed directory is followed when its owner is
// the user running the program or root, who could have written anything
// there anyway.
bool mayFollow(const struct stat& link) {
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

std::deque<std::string> partsOf(std::string_view path) {
    std::deque<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > at && path.substr(at, end - at) != ".") {
            parts.emplace_back(path.substr(at, end - at));
        }
        at = end + 1;
    }
    return parts;
}

// A walk down a path, part by part, following only the links it may.
// Before the first directory it holds open, a part is named by `prefix_`
// plus the part, relative to the working directory: the typed part is
// followed as the system follows it.
class Walk {
  public:
    Walk(std::string_view path, std::size_t typedSize, std::string_view operation,
         std::string_view shownPath)
        : operation_(operation), shownPath_(shownPath) {
        typedSize = std::min(typedSize, path.size());
        prefix_ = std::string(path.substr(0, typedSize));
        if (!prefix_.empty() && !prefix_.ends_with('/')) {
            prefix_.push_back('/');
        }
        const std::string_view below = path.substr(typedSize);
        if (prefix_.empty() && below.starts_with('/')) {
            prefix_ = "/";
        }
        reached_ = prefix_;
        parts_ = partsOf(below);
    }

    [[nodiscard]] bool done() const { return parts_.empty(); }
    std::string next() {
        std::string part = std::move(parts_.front());
        parts_.pop_front();
        return part;
    }

    // Into the directory `part`, or the link there expanded.
    Result<void> enter(const std::string& part) {
        const std::string name = nameOf(part);
        FileDescriptor next(::openat(at(), name.c_str(), directoryOnly));
        if (next.valid()) {
            directory_ = std::move(next);
            prefix_.clear();
            append(reached_, part);
            return {};
        }
        const int error = errno;
        if (!metSymlink(error) && error != ENOTDIR) {
            return failAt(operation_, shownPath_, errnoReason(error));
        }
        return followIfOwn(name, error);
    }

    // The last part opened (or left unopened by `open`), or nullopt when it
    // was a link, now expanded.
    Result<std::optional<ReachedFile>> openLast(const std::string& part, bool statFirst,
                                                const OpenLastPart& open) {
        if (auto held = holdDirectory(); !held) {
            return std::unexpected(held.error());
        }
        const std::string& name = part;
        ReachedFile reached;
        if (statFirst && ::fstatat(at(), name.c_str(), &reached.status, AT_SYMLINK_NOFOLLOW) != 0) {
            return failAt(operation_, shownPath_, errnoReason(errno));
        }
        if (!statFirst || !S_ISLNK(reached.status.st_mode)) {
            errno = 0;
            reached.file = FileDescriptor(open(at(), name, statFirst ? &reached.status : nullptr));
            if (reached.file.valid() || errno == 0) {
                reached.path = reached_;
                append(reached.path, part);
                reached.directory = std::move(directory_);
                reached.name = part;
                return std::optional<ReachedFile>(std::move(reached));
            }
            if (!metSymlink(errno)) {
                return failAt(operation_, shownPath_, errnoReason(errno));
            }
        }
        if (auto followed = followIfOwn(name, ELOOP); !followed) {
            return std::unexpected(followed.error());
        }
        return std::optional<ReachedFile>();
    }

  private:
    // The directory that the last part is in, held open, so that every act
    // on that part afterwards goes through it rather than through a path
    // that could lead elsewhere by then. Before the walk held one, that is
    // the typed directory, followed as the system follows it.
    Result<void> holdDirectory() {
        if (directory_.valid()) {
            return {};
        }
        const std::string typed = prefix_.empty() ? std::string(".") : prefix_;
        FileDescriptor opened(::openat(AT_FDCWD, typed.c_str(), directoryOnly & ~O_NOFOLLOW));
        if (!opened.valid()) {
            return failAt(operation_, shownPath_, errnoReason(errno));
        }
        directory_ = std::move(opened);
        prefix_.clear();
        return {};
    }

    [[nodiscard]] int at() const { return directory_.valid() ? directory_.get() : AT_FDCWD; }
    [[nodiscard]] std::string nameOf(const std::string& part) const { return prefix_ + part; }

    // Follows the symlink at `name` if it may be followed, EACCES otherwise;
    // when `name` is no symlink, the open's own `error` stands.
    Result<void> followIfOwn(const std::string& name, int error) {
        struct stat link {};
        if (::fstatat(at(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            return failAt(operation_, shownPath_, errnoReason(errno));
        }
        if (!S_ISLNK(link.st_mode)) {
            return failAt(operation_, shownPath_, errnoReason(error));
        }
        if (!mayFollow(link)) {
            return failAt(operation_, shownPath_, errnoReason(EACCES));
        }
        if (++linksFollowed_ > maximumLinks) {
            return failAt(operation_, shownPath_, errnoReason(ELOOP));
        }
        return follow(name);
    }

    // The link's target, its parts put in front of those still to walk; an
    // absolute one starts again at the root.
    Result<void> follow(const std::string& name) {
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(at(), name.c_str(), target.data(), target.size());
        if (length < 0) {
            return failAt(operation_, shownPath_, errnoReason(errno));
        }
        target.resize(static_cast<std::size_t>(length));
        if (target.starts_with('/')) {
            directory_.reset();
            prefix_ = "/";
            reached_ = "/";
        }
        std::deque<std::string> more = partsOf(target);
        parts_.insert(parts_.begin(), more.begin(), more.end());
        return {};
    }

    static void append(std::string& reached, const std::string& part) {
        if (!reached.empty() && !reached.ends_with('/')) {
            reached.push_back('/');
        }
        reached.append(part);
    }

    std::string_view operation_;
    std::string_view shownPath_;
    FileDescriptor directory_;
    std::string prefix_;
    std::string reached_; // the path so far, through the links followed
    std::deque<std::string> parts_;
    int linksFollowed_ = 0;
};

} // namespace

Result<ReachedFile> openThroughOwnLinks(std::string_view path, std::size_t typedSize,
                                        bool statLastPart, const OpenLastPart& openLast,
                                        std::string_view operation, std::string_view shownPath) {
    Walk walk(path, typedSize, operation, shownPath);
    while (!walk.done()) {
        const std::string part = walk.next();
        if (!walk.done()) {
            if (auto entered = walk.enter(part); !entered) {
                return std::unexpected(entered.error());
            }
            continue;
        }
        auto last = walk.openLast(part, statLastPart, openLast);
        if (!last) {
            return std::unexpected(last.error());
        }
        if (std::optional<ReachedFile>& file = *last; file.has_value()) {
            return std::move(file).value();
        }
    }
    return failAt(operation, shownPath, errnoReason(ENOENT)); // a link that leads to no name
}

} // namespace mkc
