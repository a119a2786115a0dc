#include "platform/fs/names/path_parts.hpp"
#include "platform/fs/place/place.hpp"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mkc {
namespace {

// The kernel's own limit on the links one lookup follows (Linux's
// MAXSYMLINKS).
constexpr int maximumLinks = 40;

// A part is held without the right to read it and without following a
// symlink, so that the status and the target of a link come from the one
// open: nothing can be swapped in between.
#ifdef O_PATH
constexpr int partOnly = O_PATH | O_NOFOLLOW | O_CLOEXEC;
#endif

// Linux's fs.protected_symlinks lets a link in a sticky world-writable
// directory be followed by its owner, or where the directory's owner owns
// it; here a link below the typed directory is followed when its owner is
// the user running the program or root, who could have written anything
// there anyway.
bool mayFollow(const struct stat& link) {
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

// An open of a directory with O_NOFOLLOW that met something else: a
// symlink (ELOOP, or ENOTDIR where O_DIRECTORY is checked first; EMLINK on
// FreeBSD, EFTYPE on NetBSD) or a file (ENOTDIR).
bool metSymlinkOrFile(int error) {
#ifdef EFTYPE
    return error == ELOOP || error == ENOTDIR || error == EMLINK || error == EFTYPE;
#else
    return error == ELOOP || error == ENOTDIR || error == EMLINK;
#endif
}

FileDescriptor duplicate(int directory) {
    return FileDescriptor(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
}

// One part, opened as it is (a symlink itself, not what it leads to), with
// its status; the file is invalid with errno set on failure.
struct Part {
    FileDescriptor file;
    struct stat status {};
};

#ifdef O_PATH
Part openPart(int directory, const std::string& name) {
    Part part{FileDescriptor(::openat(directory, name.c_str(), partOnly)), {}};
    if (part.file.valid() && ::fstat(part.file.get(), &part.status) != 0) {
        part.file.reset();
    }
    return part;
}

ssize_t readLink(const Part& link, int /*directory*/, const std::string& /*name*/,
                 std::string& target) {
    return ::readlinkat(link.file.get(), "", target.data(), target.size());
}
#else
// Without O_PATH (macOS) a symlink cannot be held open: its status and its
// target are asked of the name, and the directory stands in for it.
Part openPart(int directory, const std::string& name) {
    Part part;
    if (::fstatat(directory, name.c_str(), &part.status, AT_SYMLINK_NOFOLLOW) == 0) {
        part.file = FileDescriptor(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    }
    return part;
}

ssize_t readLink(const Part& /*link*/, int directory, const std::string& name,
                 std::string& target) {
    return ::readlinkat(directory, name.c_str(), target.data(), target.size());
}
#endif

// A walk down the parts of a relative path from a directory held open.
class Walk {
  public:
    Walk(int from, std::string_view relative, std::string_view operation, std::string_view shown)
        : from_(from), operation_(operation), shown_(shown) {
        push(relative);
    }

    // Into every part: the directory they lead to.
    Result<NativeDirectory> enterAll() {
        while (!parts_.empty()) {
            if (auto entered = enter(next()); !entered) {
                return std::unexpected(entered.error());
            }
        }
        if (directory_.valid()) {
            return std::move(directory_);
        }
        return opened(duplicate(at()));
    }

    // Into every part but the last, which is named in the directory
    // reached; a last symlink is followed or kept as `last` says.
    Result<Place> placeLast(LastLink last) {
        while (!parts_.empty()) {
            std::string part = next();
            if (!parts_.empty()) {
                if (auto entered = enter(part); !entered) {
                    return std::unexpected(entered.error());
                }
                continue;
            }
            auto followed = last == LastLink::followed ? followIfLink(part) : Result<bool>(false);
            if (!followed) {
                return std::unexpected(followed.error());
            }
            if (!*followed) {
                return placeOf(std::move(part));
            }
        }
        // An absolute link to "/" or a path of no parts: no name to act on.
        return failAt(operation_, shown_, errnoReason(parts_.empty() ? EISDIR : ENOENT));
    }

  private:
    [[nodiscard]] int at() const { return directory_.valid() ? directory_.get() : from_; }

    std::string next() {
        std::string part = std::move(parts_.front());
        parts_.pop_front();
        return part;
    }

    // The parts of `path` in front of those still to walk.
    void push(std::string_view path) {
        const std::vector<std::string_view> more = pathParts(path);
        parts_.insert(parts_.begin(), more.begin(), more.end());
    }

    Result<NativeDirectory> opened(FileDescriptor file) {
        if (!file.valid()) {
            return failAt(operation_, shown_, errnoReason(errno));
        }
        return file;
    }

    Result<Place> placeOf(std::string name) {
        auto directory = directory_.valid() ? Result<NativeDirectory>(std::move(directory_))
                                            : opened(duplicate(at()));
        if (!directory) {
            return std::unexpected(directory.error());
        }
        return Place{std::move(*directory), std::move(name), std::string(shown_)};
    }

    // Into the directory `name`, or the link there followed. A directory
    // takes one open; anything else is looked at as it is.
    Result<void> enter(const std::string& name) {
        FileDescriptor directory(::openat(at(), name.c_str(), directoryOnly | O_NOFOLLOW));
        if (directory.valid()) {
            directory_ = std::move(directory);
            return {};
        }
        if (!metSymlinkOrFile(errno)) {
            return failAt(operation_, shown_, errnoReason(errno));
        }
        Part part = openPart(at(), name);
        if (!part.file.valid()) {
            return failAt(operation_, shown_, errnoReason(errno));
        }
        if (!S_ISLNK(part.status.st_mode)) {
            return failAt(operation_, shown_, errnoReason(ENOTDIR));
        }
        return follow(part, name);
    }

    // Whether `name` was a link, now followed; a missing name is none. Only
    // a link is opened: whatever else is there, the act that follows opens
    // it without following a link, so a link put there meanwhile fails it.
    Result<bool> followIfLink(const std::string& name) {
        struct stat status {};
        if (::fstatat(at(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                return false;
            }
            return failAt(operation_, shown_, errnoReason(errno));
        }
        if (!S_ISLNK(status.st_mode)) {
            return false;
        }
        Part link = openPart(at(), name);
        if (!link.file.valid()) {
            return failAt(operation_, shown_, errnoReason(errno));
        }
        if (!S_ISLNK(link.status.st_mode)) {
            return false; // replaced meanwhile; the act finds what is there now
        }
        if (auto followed = follow(link, name); !followed) {
            return std::unexpected(followed.error());
        }
        return true;
    }

    // The link's target, its parts put in front of those still to walk,
    // if it may be followed; an absolute one starts again at the root.
    Result<void> follow(const Part& link, const std::string& name) {
        if (!mayFollow(link.status)) {
            return failAt(operation_, shown_, errnoReason(EACCES));
        }
        if (++linksFollowed_ > maximumLinks) {
            return failAt(operation_, shown_, errnoReason(ELOOP));
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readLink(link, at(), name, target);
        if (length < 0) {
            return failAt(operation_, shown_, errnoReason(errno));
        }
        target.resize(static_cast<std::size_t>(length));
        if (target.starts_with('/')) {
            directory_ = FileDescriptor(::open("/", directoryOnly));
            if (!directory_.valid()) {
                return failAt(operation_, shown_, errnoReason(errno));
            }
        }
        push(target);
        return {};
    }

    int from_;
    std::string_view operation_;
    std::string_view shown_;
    FileDescriptor directory_; // where the walk is, once it left `from_`
    std::deque<std::string> parts_;
    int linksFollowed_ = 0;
};

} // namespace

Result<NativeDirectory> openTypedDirectory(std::string_view typed, std::string_view operation,
                                           std::string_view shown) {
    const std::string path = typed.empty() ? std::string(".") : std::string(typed);
    FileDescriptor directory(::open(path.c_str(), directoryOnly));
    if (!directory.valid()) {
        return failAt(operation, shown, errnoReason(errno));
    }
    return directory;
}

Result<Place> placeBelow(const NativeDirectory& from, std::string_view relative, LastLink last,
                         std::string_view operation, std::string_view shown) {
    return Walk(from.get(), relative, operation, shown).placeLast(last);
}

Result<NativeDirectory> directoryBelow(const NativeDirectory& from, std::string_view relative,
                                       std::string_view operation, std::string_view shown) {
    return Walk(from.get(), relative, operation, shown).enterAll();
}

Result<NativeDirectory> directoryAt(const Place& place, std::string_view operation,
                                    std::string_view shown) {
    return Walk(place.directory.get(), place.name, operation, shown).enterAll();
}

} // namespace mkc
