#include "platform/fs/fs.hpp"

#include "platform/fs/file_to_fill.hpp"

namespace mkc {

// A file with other links holds their content too: written through, the
// template would land in every one of them (a card.tsx linked to a file
// elsewhere; on Windows any user may link a file they can write). Its name
// is removed and the file made anew, so that the other names keep theirs.
// A name linked again in between is removed again, a few times at most.
Result<FileToFill> openFileToFill(const Place& place) {
    constexpr int attempts = 4;
    for (int attempt = 1;; ++attempt) {
        auto file = openFileOnce(place);
        if (!file || !file->otherLinks) {
            return file;
        }
        if (attempt == attempts) {
            return failAt("open", place.shown, "it gains another link each time it is replaced");
        }
        file->file = NativeFile{};
        if (auto removed = removeLinkedName(place); !removed) {
            return std::unexpected(removed.error());
        }
    }
}

} // namespace mkc
