#include "platform/fs/fs.hpp"
#include "platform/fs/locked_file.hpp"

namespace mkc {
namespace {

enum class Replaced { yes, writeInPlaceInstead };

// A rename only where it keeps everything: otherwise the caller writes in
// place, which keeps the file itself and all it carries.
Result<Replaced> replaceThroughTemporary(LockedFile& original, std::string_view head,
                                         std::string_view content) {
    TemporaryFile copy;
    auto created = copy.createBeside(original);
    if (!created) {
        return std::unexpected(created.error());
    }
    if (!*created) {
        return Replaced::writeInPlaceInstead;
    }
    auto carried = copy.carryOver(original);
    if (!carried) {
        return std::unexpected(carried.error());
    }
    if (!*carried) {
        return Replaced::writeInPlaceInstead;
    }
    if (auto written = copy.write(head, content); !written) {
        return std::unexpected(written.error());
    }
    auto replaced = copy.replace(original);
    if (!replaced) {
        return std::unexpected(replaced.error());
    }
    return *replaced ? Replaced::yes : Replaced::writeInPlaceInstead;
}

} // namespace

Result<void> prependToFile(std::string_view path, const HeadFor& headFor) {
    auto file = LockedFile::open(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    std::string content;
    if (auto read = file->readAll(content); !read) {
        return read;
    }
    const std::string head = headFor(content);
    if (head.empty()) {
        return {};
    }
    if (auto writable = file->writable(); !writable) {
        return writable;
    }
    // A rename would leave the other names of the file with the old content.
    if (!file->hasOtherLinks()) {
        auto replaced = replaceThroughTemporary(*file, head, content);
        if (!replaced) {
            return std::unexpected(replaced.error());
        }
        if (*replaced == Replaced::yes) {
            return {};
        }
    }
    return file->writeInPlace(head, content);
}

} // namespace mkc
