/*
 * Puts a file's new content in a copy beside it, then renames the copy over the original. The
 * calls run in the order createBeside, write, replace, with exists_ and path_ carrying the state
 * between them. A copy not renamed is deleted by remove, at the latest from the destructor.
 */
#include "platform/fs/temporary_file.hpp"

#include "platform/signals/interrupt_cleanup.hpp"

namespace mkc {

// Each change to whether the file exists happens while interruptions are
// held, so that the interruption handler never finds it half recorded.
TemporaryFile::~TemporaryFile() {
    remove();
}

void TemporaryFile::remove() {
    if (!exists_) {
        return;
    }
    holdInterruptions();
    file_.reset();
    static_cast<void>(removeFile(path_));
    exists_ = false;
    unguardTemporaryFile();
    releaseInterruptions();
}

Result<Created> TemporaryFile::createBeside(const LockedFile& original) {
    shownPath_ = original.shownPath();
    holdInterruptions();
    file_ = createFileBeside(original.target(), path_);
    // Taken at once, since a later system call could overwrite it.
    const SystemError error = lastSystemError();
    if (file_.valid()) {
        exists_ = true;
        guardTemporaryFile(path_.c_str());
    }
    releaseInterruptions();
    if (file_.valid()) {
        return Created::yes;
    }
    if (inPlaceWriteMayStillWork(ReplacementStep::createTemporary, error)) {
        return Created::writeInPlaceInstead;
    }
    return failAt("open", shownPath_, reasonFor(error));
}

Result<void> TemporaryFile::write(std::string_view head, std::string_view content) {
    if (auto written = writeBothAt(file_.get(), 0, head, content, shownPath_); !written) {
        return written;
    }
    // Synced before the rename, or a crash could leave the original's name on content that never
    // reached the disk.
    if (auto synced = syncToDisk(file_.get(), shownPath_); !synced) {
        return synced;
    }
    return closeAfterWrite(file_, shownPath_);
}

Result<Replaced> TemporaryFile::replace(LockedFile& original) {
    original.letRenameOver();
    holdInterruptions();
    const bool renamed = renameOver(path_, original.target());
    const SystemError error = lastSystemError();
    if (renamed) {
        // The copy's name is gone, so a later remove() returns early instead of deleting at path_.
        exists_ = false;
        unguardTemporaryFile();
    }
    releaseInterruptions();
    if (renamed) {
        return Replaced::yes;
    }
    // Either way the copy still exists and stays guarded until remove().
    if (inPlaceWriteMayStillWork(ReplacementStep::rename, error)) {
        return Replaced::writeInPlaceInstead;
    }
    return failAt("rename", shownPath_, reasonFor(error));
}

} // namespace mkc
