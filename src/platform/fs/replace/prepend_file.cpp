#include "platform/fs/fs.hpp"
#include "platform/fs/replace/locked_file.hpp"
#include "platform/fs/replace/temporary_file.hpp"

#include <optional>
#include <string>

namespace mkc {
namespace {

// The new content is written to a temporary file beside the original,
// synced, and renamed over it, so that a crash or a full disk leaves the
// old file or the new one, never a torn one: the sequence of Chromium's
// important_file_writer.cc. A rename only where it keeps everything,
// though; otherwise the caller writes in place, which keeps the file itself
// and all it carries. That is vim's 'backupcopy' "auto": rename "when
// renaming the file is possible without side effects (the attributes can be
// passed on and the file is not a link)", else overwrite the original.
//
// The copy is written while the search reads the original, from the first
// chunk the head is not in, so that the content is read once rather than
// searched and then read again to be copied. Until the search has reached
// the end, the head may still turn up and the file then stays as it is: a
// failure of the copy's before then is kept, and told only once the search
// found nothing.
class CopyDuringScan {
  public:
    CopyDuringScan(LockedFile& original, std::string_view head, std::string_view keptFirst,
                   bool worthTrying)
        : original_(original), head_(head), keptFirst_(keptFirst),
          state_(worthTrying ? State::notStarted : State::inPlace) {}

    // The next chunk of the original's content, which the head was not in.
    void take(std::string_view chunk);
    // Once the search ended without finding the head: the copy renamed
    // over the original, or the in-place write to try instead.
    Result<Replaced> replace();
    // Removes it unless it took the original's place; a removal that fails
    // names the file left behind.
    Result<void> discard() { return copy_.discard(); }
    // Where in the original's content the head goes: after keptFirst when
    // the content starts with it, else at its start.
    [[nodiscard]] std::uint64_t headOffset() const { return headOffset_; }

  private:
    enum class State { notStarted, writing, inPlace, failed };

    Result<Replaced> start(std::string_view firstChunk);
    // Carries on from the outcome of a step: writing on, or stopped.
    void follow(const Result<Replaced>& step);

    LockedFile& original_;
    std::string_view head_;
    std::string_view keptFirst_;
    State state_;
    TemporaryFile copy_;
    std::uint64_t written_ = 0; // of the original's content
    std::uint64_t headOffset_ = 0;
    std::optional<Error> failure_;
};

// The copy is made, given what of the original's a rename would drop, and
// its first write puts the head in front of the first chunk, or after the
// bytes kept first: the head's size is all the later chunks move by either
// way.
Result<Replaced> CopyDuringScan::start(std::string_view firstChunk) {
    auto created = copy_.createBeside(original_);
    if (!created || *created == Created::writeInPlaceInstead) {
        return created ? Result<Replaced>(Replaced::writeInPlaceInstead)
                       : std::unexpected(created.error());
    }
    auto carried = copy_.carryOver(original_);
    if (!carried || *carried == CarriedOver::writeInPlaceInstead) {
        return carried ? Result<Replaced>(Replaced::writeInPlaceInstead)
                       : std::unexpected(carried.error());
    }
    if (headOffset_ == 0) {
        return copy_.writeAt(0, head_, firstChunk);
    }
    std::string front(firstChunk.substr(0, headOffset_));
    front.append(head_);
    return copy_.writeAt(0, front, firstChunk.substr(headOffset_));
}

void CopyDuringScan::follow(const Result<Replaced>& step) {
    if (!step) {
        failure_ = step.error();
        state_ = State::failed;
    } else if (*step == Replaced::writeInPlaceInstead) {
        state_ = State::inPlace;
    }
}

// A regular file's first read returns all it was asked for up to the end,
// so the first chunk holds the bytes kept first whole when they are there.
void CopyDuringScan::take(std::string_view chunk) {
    if (written_ == 0 && !keptFirst_.empty() && chunk.starts_with(keptFirst_)) {
        headOffset_ = keptFirst_.size();
    }
    if (state_ == State::notStarted) {
        state_ = State::writing;
        follow(start(chunk));
    } else if (state_ == State::writing) {
        follow(copy_.writeAt(head_.size() + written_, {}, chunk));
    }
    written_ += chunk.size();
}

Result<Replaced> CopyDuringScan::replace() {
    if (state_ == State::notStarted) {
        take({}); // an empty original: the copy is the head alone
    }
    if (state_ == State::writing) {
        follow(copy_.finishWriting(original_));
    }
    if (state_ == State::failed) {
        return std::unexpected(*failure_);
    }
    if (state_ == State::inPlace) {
        return Replaced::writeInPlaceInstead;
    }
    return copy_.replace(original_);
}

// The copy renamed over the original, or the in-place write to try; the
// copy is removed before any in-place write, so that a copy that cannot be
// removed stops the run with the file still as it was.
Result<Replaced> replaceThroughCopy(CopyDuringScan& copy) {
    auto replaced = copy.replace();
    if (auto discarded = copy.discard(); replaced && !discarded) {
        return std::unexpected(discarded.error());
    }
    return replaced;
}

} // namespace

Result<void> prependToFile(const Place& place, std::string_view head,
                           const ContentScan& alreadyThere, std::string_view keptFirst) {
    auto file = LockedFile::open(place);
    if (!file) {
        return std::unexpected(file.error());
    }
    removeLeftCopies(*file);
    // A rename would leave the other names of the file with the old content.
    const bool copyMayReplaceIt =
        !head.empty() && file->requireWritable() && !file->hasOtherLinks();
    CopyDuringScan copy(*file, head, keptFirst, copyMayReplaceIt);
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
    if (copyMayReplaceIt) {
        auto replaced = replaceThroughCopy(copy);
        if (!replaced) {
            return std::unexpected(replaced.error());
        }
        if (*replaced == Replaced::yes) {
            return {};
        }
    }
    return file->writeInPlace(head, copy.headOffset());
}

} // namespace mkc
