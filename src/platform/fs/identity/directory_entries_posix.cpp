#include "platform/fs/identity/directory_entries.hpp"

#include <cerrno>
#include <dirent.h>
#include <memory>

namespace mkc {
namespace {

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

bool isDotOrDotDot(std::string_view name) {
    return name == "." || name == "..";
}

} // namespace

Result<std::vector<std::string>> entryNamesIn(std::string_view directory) {
    const std::unique_ptr<DIR, CloseDirectory> stream(::opendir(std::string(directory).c_str()));
    if (!stream) {
        return failAt("open", directory, errnoReason(errno));
    }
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

} // namespace mkc
