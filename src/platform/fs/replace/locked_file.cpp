#include "platform/fs/replace/locked_file.hpp"

#include "platform/signals/signals.hpp"

namespace mkc {

Result<void> LockedFile::readAll(std::string& content) {
    return readToEnd(file_.get(), content, static_cast<std::size_t>(size()), shownPath_);
}

Result<void> LockedFile::requireWritable() const {
    if (writeError_ != SystemError{}) {
        return failAt("open", shownPath_, reasonFor(writeError_));
    }
    return {};
}

// The old content is never moved to make room for the head: it is written
// again after it, from the copy in memory, into space already reserved.
// Interruptions wait until the write and its sync are done, from the
// reservation on (which already changes the file's size): an ending signal
// can then only find the file old or new, never a mix of the two.
Result<void> LockedFile::writeInPlace(std::string_view head, std::string_view content) {
    if (auto opened = openAgainIfLetGo(); !opened) {
        return opened;
    }
    const InterruptionsHeld held;
    const std::uint64_t oldSize = content.size();
    const std::uint64_t newSize = head.size() + content.size();
    if (auto reserved = reserveSize(file_.get(), oldSize, newSize, shownPath_); !reserved) {
        return reserved;
    }
    if (auto written = writeBothAt(file_.get(), 0, head, content, shownPath_); !written) {
        return written;
    }
    return syncToDisk(file_.get(), shownPath_);
}

} // namespace mkc
