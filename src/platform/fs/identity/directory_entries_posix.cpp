#include "platform/fs/identity/directory_entries.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace mkc {
namespace {

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

bool isDotOrDotDot(std::string_view name) {
    return name == "." || name == "..";
}

using DirectoryStream = std::unique_ptr<DIR, CloseDirectory>;

Result<std::vector<std::string>> namesFrom(const DirectoryStream& stream,
                                           std::string_view directory) {
    std::vector<std::string> names;
    for (;;) {
        errno = 0; // readdir reports the end and a failure alike, but for errno
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return failAt("read", directory, errnoReason(errno));
            }
            return names;
        }
        if (!isDotOrDotDot(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
}

} // namespace

// The held descriptor may lack the right to read (O_PATH): the directory is
// opened for reading through it, relative to nothing else.
Result<std::vector<std::string>> entryNamesIn(const NativeDirectory& directory,
                                              std::string_view shown) {
    const int readable = ::openat(directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DirectoryStream stream(readable >= 0 ? ::fdopendir(readable) : nullptr);
    if (!stream) {
        const int error = errno;
        if (readable >= 0) {
            ::close(readable);
        }
        return failAt("open", shown, errnoReason(error));
    }
    return namesFrom(stream, shown);
}

} // namespace mkc
