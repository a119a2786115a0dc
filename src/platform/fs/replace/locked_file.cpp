#include "platform/fs/replace/locked_file.hpp"

#include <algorithm>
#include <vector>

namespace mkc {

Result<bool> LockedFile::scan(const ContentScan& alreadyThere, const ContentSink& notThere) {
    // A small file is read in one read plus the one that sees its end, into
    // no more memory than it needs; its size is a hint (files of /proc say
    // 0), so the reads go on until the end all the same.
    constexpr std::uint64_t least = 4096;
    std::vector<char> chunk(static_cast<std::size_t>(
        std::min<std::uint64_t>(streamChunk, std::max(size() + 1, least))));
    contentSize_ = 0;
    for (;;) {
        auto got = readAt(file_.get(), contentSize_, chunk, shownPath_);
        if (!got) {
            return std::unexpected(got.error());
        }
        if (*got == 0) {
            return false;
        }
        contentSize_ += *got;
        const std::string_view read(chunk.data(), *got);
        if (alreadyThere(read)) {
            return true;
        }
        notThere(read);
    }
}

Result<void> LockedFile::requireWritable() const {
    if (writeError_ != SystemError{}) {
        return failWithSystemError("open", shownPath_, writeError_);
    }
    return {};
}

namespace {

// Every byte of [from, from + bytes.size()), or the read's failure; the
// file cannot end before, since its size was reserved past it.
Result<void> readExactlyAt(NativeHandle file, std::uint64_t from, std::span<char> bytes,
                           std::string_view shownPath) {
    for (std::size_t done = 0; done < bytes.size();) {
        auto got = readAt(file, from + done, bytes.subspan(done), shownPath);
        if (!got) {
            return std::unexpected(got.error());
        }
        if (*got == 0) {
            return fail("short read");
        }
        done += *got;
    }
    return {};
}

} // namespace

// The old content moves up by the head's size, one chunk at a time from the
// end backwards, and what the write cleared of the file's mode and
// capability is given back, so that no chunk is overwritten before it was moved and
// memory stays one chunk whatever the size. Interruptions wait until the
// write and its sync are done, from the reservation on (which already
// changes the file's size): an ending signal can then only find the file
// old or new, never a mix of the two.
Result<void> LockedFile::writeInPlace(std::string_view head, std::uint64_t offset,
                                      const ReplacementHooks& hooks) {
    if (auto opened = openAgainIfLetGo(); !opened) {
        return opened;
    }
    auto cleared = ClearedByWrite::of(file_.get(), status_, shownPath_);
    if (!cleared) {
        return std::unexpected(cleared.error());
    }
    const InterruptionsHeldBy held(hooks);
    const std::uint64_t oldSize = contentSize_;
    if (auto reserved = reserveSize(file_.get(), oldSize, oldSize + head.size(), shownPath_);
        !reserved) {
        return reserved;
    }
    std::vector<char> chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(streamChunk, oldSize - offset)));
    for (std::uint64_t end = oldSize; end > offset;) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - offset));
        const std::uint64_t start = end - size;
        const std::span<char> piece(chunk.data(), size);
        if (auto read = readExactlyAt(file_.get(), start, piece, shownPath_); !read) {
            return read;
        }
        if (auto written = writeAt(file_.get(), start + head.size(),
                                   std::string_view(piece.data(), size), shownPath_);
            !written) {
            return written;
        }
        end = start;
    }
    if (auto written = writeAt(file_.get(), offset, head, shownPath_); !written) {
        return written;
    }
    if (auto given = cleared->giveBack(file_.get(), shownPath_); !given) {
        return given;
    }
    return syncToDisk(file_.get(), shownPath_);
}

} // namespace mkc
