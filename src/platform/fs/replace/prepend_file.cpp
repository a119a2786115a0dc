#include "platform/fs/fs.hpp"
#include "platform/fs/replace/locked_file.hpp"
#include "platform/fs/replace/temporary_file.hpp"

#include <string>

namespace mkc {
namespace {

// How the file is replaced, case by case, in the order they are met; the
// first that applies decides. A rename only where it keeps everything the
// file has, otherwise an in-place write, which keeps the file itself and
// all it carries: vim's 'backupcopy' "auto", which renames "when renaming
// the file is possible without side effects (the attributes can be passed
// on and the file is not a link)", else overwrites the original.
//
//   the case                                      what happens
//   the head is in the content already            nothing is written
//   the file could only be opened for reading     that open's failure
//   it has other links                            in place: a rename would
//                                                 leave them the old content
//   its directory keeps every name (append-only)  in place: a copy would stay
//   the copy cannot be made: no right, no space,  in place
//     no inode or quota left in the directory
//   the owner, an attribute, a flag, the ACL, the in place
//     mode or the capability cannot be carried
//   the copy runs out of space or quota           in place: that needs room
//                                                 for the head alone
//   the rename is refused: a mount point, another in place
//     device, a sticky or append-only directory
//   any other failure                             that failure; the file
//                                                 stays as it was
//   none of these                                 copy, then rename
//
// Which of the system's codes mean which case is the system's own
// (inPlaceWriteMayStillWork, in native_file_posix.cpp and
// native_file_windows.cpp).

// The cases the table settles before a byte is read.
Way wayBeforeScan(const LockedFile& file, std::string_view head) {
    const bool renameKeepsAll = !head.empty() && file.requireWritable().has_value() &&
                                !file.hasOtherLinks() && !directoryKeepsEveryName(file);
    return renameKeepsAll ? Way::rename : Way::inPlace;
}

// The step's outcome by the table: on by rename, the in-place write
// instead, or the failure.
Result<Way> orInPlace(ReplacementStep step, const Result<void>& done) {
    if (done) {
        return Way::rename;
    }
    if (inPlaceWriteMayStillWork(step, systemErrorOf(done.error()))) {
        return Way::inPlace;
    }
    return std::unexpected(done.error());
}

bool goesOn(const Result<Way>& way) {
    return way && *way == Way::rename;
}

// Copy, then rename: the sequence of Chromium's important_file_writer.cc.
// The new content is written to a copy beside the original, synced, and
// renamed over it, so that a crash or a full disk leaves the old file or the
// new one, never a torn one.
//
// The copy is written while the scan reads the original, from the first
// chunk the head is not in, so that the content is read once rather than
// searched and then read again to be copied. Until the scan has reached the
// end, the head may still turn up and the file then stays as it is: the
// copy's first failure stops the copy and is kept, and told only once the
// scan found nothing.
class CopyDuringScan {
  public:
    CopyDuringScan(LockedFile& original, std::string_view head, std::string_view keptFirst,
                   const ReplacementHooks& hooks, Way way)
        : original_(original), head_(head), keptFirst_(keptFirst), copy_(original, hooks),
          way_(way) {}

    // The next chunk of the original's content, which the head was not in.
    void take(std::string_view chunk);
    // Once the scan ended without finding the head: the copy renamed over
    // the original (Way::rename), or the in-place write to do instead.
    Result<Way> renameOver();
    // Removes it unless it took the original's place; a removal that fails
    // names the file left behind.
    Result<void> discard() { return copy_.discard(); }
    // Where in the original's content the head goes: after keptFirst when
    // the content starts with it, else at its start.
    [[nodiscard]] std::uint64_t headOffset() const { return headOffset_; }

  private:
    Result<Way> start(std::string_view firstChunk);

    LockedFile& original_;
    std::string_view head_;
    std::string_view keptFirst_;
    TemporaryFile copy_;
    Result<Way> way_;         // Way::rename until a step gave way or failed
    std::uint64_t taken_ = 0; // of the original's content
    std::uint64_t headOffset_ = 0;
};

// The copy is made, given what of the original's a rename would drop, and
// its first write puts the head in front of the first chunk, or after the
// bytes kept first: the head's size is all the later chunks move by either
// way.
Result<Way> CopyDuringScan::start(std::string_view firstChunk) {
    if (auto created = orInPlace(ReplacementStep::createTemporary, copy_.create());
        !goesOn(created)) {
        return created;
    }
    if (auto carried = copy_.carryOver(); !goesOn(carried)) {
        return carried;
    }
    if (headOffset_ == 0) {
        return orInPlace(ReplacementStep::writeTemporary, copy_.writeAt(0, head_, firstChunk));
    }
    std::string front(firstChunk.substr(0, headOffset_));
    front.append(head_);
    return orInPlace(ReplacementStep::writeTemporary,
                     copy_.writeAt(0, front, firstChunk.substr(headOffset_)));
}

// A regular file's first read returns all it was asked for up to the end,
// so the first chunk holds the bytes kept first whole when they are there.
void CopyDuringScan::take(std::string_view chunk) {
    if (taken_ == 0 && !keptFirst_.empty() && chunk.starts_with(keptFirst_)) {
        headOffset_ = keptFirst_.size();
    }
    if (goesOn(way_)) {
        way_ = taken_ == 0 ? start(chunk)
                           : orInPlace(ReplacementStep::writeTemporary,
                                       copy_.writeAt(head_.size() + taken_, {}, chunk));
    }
    taken_ += chunk.size();
}

// Without the directory's sync, a power cut could bring back the old
// name's file though the run reported success.
Result<Way> CopyDuringScan::renameOver() {
    if (taken_ == 0 && goesOn(way_)) {
        take({}); // an empty original: the copy is the head alone
    }
    if (!goesOn(way_)) {
        return way_;
    }
    if (auto carried = copy_.carryOverAfterContent(); !goesOn(carried)) {
        return carried;
    }
    if (auto synced = orInPlace(ReplacementStep::writeTemporary, copy_.finishWriting());
        !goesOn(synced)) {
        return synced;
    }
    if (auto renamed = orInPlace(ReplacementStep::rename, copy_.renameOver(original_));
        !goesOn(renamed)) {
        return renamed;
    }
    if (auto synced = syncDirectoryOf(original_); !synced) {
        return std::unexpected(synced.error());
    }
    return Way::rename;
}

} // namespace

Result<void> prependToFile(const Place& place, std::string_view head,
                           const ContentScan& alreadyThere, std::string_view keptFirst,
                           const ReplacementHooks& hooks) {
    auto file = LockedFile::open(place, hooks);
    if (!file) {
        return std::unexpected(file.error());
    }
    removeLeftCopies(*file);
    CopyDuringScan copy(*file, head, keptFirst, hooks, wayBeforeScan(*file, head));
    auto present = file->scan(alreadyThere, [&copy](std::string_view chunk) { copy.take(chunk); });
    if (!present || *present || head.empty()) {
        auto discarded = copy.discard();
        if (!present) {
            return std::unexpected(present.error());
        }
        return discarded;
    }
    if (auto writable = file->requireWritable(); !writable) {
        return writable;
    }
    auto way = copy.renameOver();
    // The copy is removed before any in-place write, so that a copy that
    // cannot be removed stops the run with the file still as it was.
    if (auto discarded = copy.discard(); way && !discarded) {
        return discarded;
    }
    if (!way) {
        return std::unexpected(way.error());
    }
    if (*way == Way::rename) {
        return {};
    }
    return file->writeInPlace(head, copy.headOffset(), hooks);
}

} // namespace mkc
