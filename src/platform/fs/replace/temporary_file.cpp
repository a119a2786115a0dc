#include "platform/fs/replace/temporary_file.hpp"

#include "platform/signals/signals.hpp"

namespace mkc {

// Each change to whether the file exists happens while interruptions are
// held, so that the interruption handler never finds it half recorded.
// A removal that fails in the destructor goes unreported: the run has
// already failed for a reason of its own, which is the one to show.
TemporaryFile::~TemporaryFile() {
    static_cast<void>(discard());
}

Result<void> TemporaryFile::discard() {
    if (!exists_) {
        return {};
    }
    const InterruptionsHeld held;
    const bool removed = removeCopy(file_, path_);
    const SystemError error = lastSystemError();
    exists_ = false;
    unguardTemporaryFile();
    if (!removed) {
        return failAt("remove", shownBeside(shownPath_, path_), reasonFor(error));
    }
    return {};
}

Result<Created> TemporaryFile::createBeside(const LockedFile& original) {
    shownPath_ = original.shownPath();
    if (directoryKeepsEveryName(original.target())) {
        return Created::writeInPlaceInstead;
    }
    const SystemError error = [&] {
        const InterruptionsHeld held;
        file_ = createFileBeside(original.directory(), original.target(), path_);
        const SystemError created = lastSystemError();
        if (file_.valid()) {
            exists_ = true;
            guardTemporaryFile(path_.c_str());
        }
        return created;
    }();
    if (file_.valid()) {
        return Created::yes;
    }
    if (inPlaceWriteMayStillWork(ReplacementStep::createTemporary, error)) {
        return Created::writeInPlaceInstead;
    }
    return failAt("open", shownBeside(shownPath_, path_), reasonFor(error));
}

Result<void> TemporaryFile::write(std::string_view head, std::string_view content) {
    if (auto written = writeBothAt(file_.get(), 0, head, content, shownPath_); !written) {
        return written;
    }
    if (auto synced = syncToDisk(file_.get(), shownPath_); !synced) {
        return synced;
    }
    return finishCopy(file_, shownPath_);
}

Result<Replaced> TemporaryFile::replace(LockedFile& original) {
    original.letRenameOver();
    bool renamed = false;
    const SystemError error = [&] {
        const InterruptionsHeld held;
        renamed = renameOver(file_, original.directory(), path_, original.target());
        const SystemError failure = lastSystemError();
        if (renamed) {
            exists_ = false;
            unguardTemporaryFile();
        }
        return failure;
    }();
    if (renamed) {
        return Replaced::yes;
    }
    if (inPlaceWriteMayStillWork(ReplacementStep::rename, error)) {
        return Replaced::writeInPlaceInstead;
    }
    return failAt("rename", shownPath_, reasonFor(error));
}

} // namespace mkc
