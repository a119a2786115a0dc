#include "platform/fs/fs.hpp"
#include "platform/fs/replace/locked_file.hpp"
#include "platform/fs/replace/temporary_file.hpp"

namespace mkc {
namespace {

// The copy given what the original has, written, and renamed over it.
Result<Replaced> fillAndRename(TemporaryFile& copy, LockedFile& original, std::string_view head) {
    auto carried = copy.carryOver(original);
    if (!carried) {
        return std::unexpected(carried.error());
    }
    if (*carried == CarriedOver::writeInPlaceInstead) {
        return Replaced::writeInPlaceInstead;
    }
    auto written = copy.write(head, original);
    if (!written || *written == Replaced::writeInPlaceInstead) {
        return written;
    }
    return copy.replace(original);
}

// The new content is written to a temporary file beside the original,
// synced, and renamed over it, so that a crash or a full disk leaves the
// old file or the new one, never a torn one: the sequence of Chromium's
// important_file_writer.cc. A rename only where it keeps everything,
// though; otherwise the caller writes in place, which keeps the file itself
// and all it carries. That is vim's 'backupcopy' "auto": rename "when
// renaming the file is possible without side effects (the attributes can be
// passed on and the file is not a link)", else overwrite the original.
Result<Replaced> replaceThroughTemporary(LockedFile& original, std::string_view head) {
    TemporaryFile copy;
    auto created = copy.createBeside(original);
    if (!created) {
        return std::unexpected(created.error());
    }
    if (*created == Created::writeInPlaceInstead) {
        return Replaced::writeInPlaceInstead;
    }
    auto replaced = fillAndRename(copy, original, head);
    // Removed before any in-place write, so that a copy that cannot be
    // removed stops the run with the file still as it was.
    if (auto discarded = copy.discard(); replaced && !discarded) {
        return std::unexpected(discarded.error());
    }
    return replaced;
}

} // namespace

Result<void> prependToFile(const Place& place, std::string_view head,
                           const ContentScan& alreadyThere) {
    auto file = LockedFile::open(place);
    if (!file) {
        return std::unexpected(file.error());
    }
    auto present = file->scan(alreadyThere);
    if (!present || *present || head.empty()) {
        return present ? Result<void>{} : std::unexpected(present.error());
    }
    if (auto writable = file->requireWritable(); !writable) {
        return writable;
    }
    // A rename would leave the other names of the file with the old content.
    if (!file->hasOtherLinks()) {
        auto replaced = replaceThroughTemporary(*file, head);
        if (!replaced) {
            return std::unexpected(replaced.error());
        }
        if (*replaced == Replaced::yes) {
            return {};
        }
    }
    return file->writeInPlace(head);
}

} // namespace mkc
