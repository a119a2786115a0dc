#include "platform/fs/replace/temporary_file.hpp"

#include "platform/signals/signals.hpp"

namespace mkc {

// Each change to whether the file has a name happens while interruptions
// are held, so that the interruption handler never finds it half recorded.
// A removal that fails in the destructor goes unreported: the run has
// already failed for a reason of its own, which is the one to show.
TemporaryFile::~TemporaryFile() {
    static_cast<void>(discard());
}

Result<void> TemporaryFile::discard() {
    if (!exists_) {
        file_.reset(); // an unnamed copy goes with its last descriptor
        return {};
    }
    const InterruptionsHeld held;
    const bool removed = removeCopy(file_, *original_, name_);
    const SystemError error = lastSystemError();
    exists_ = false;
    unguardTemporaryFile();
    if (!removed) {
        return failAt("remove", shownCopyName(*original_, name_), reasonFor(error));
    }
    return {};
}

Result<Created> TemporaryFile::createBeside(const LockedFile& original) {
    original_ = &original;
    shownPath_ = original.shownPath();
    if (directoryKeepsEveryName(original)) {
        return Created::writeInPlaceInstead;
    }
    const SystemError error = [&] {
        const InterruptionsHeld held;
        file_ = createCopyBeside(original, name_, named_);
        const SystemError created = lastSystemError();
        if (file_.valid() && named_) {
            exists_ = true;
            guardCopy(original, name_);
        }
        return created;
    }();
    if (file_.valid()) {
        return Created::yes;
    }
    if (inPlaceWriteMayStillWork(ReplacementStep::createTemporary, error)) {
        return Created::writeInPlaceInstead;
    }
    return failAt("open", shownCopyName(original, name_), reasonFor(error));
}

Result<Replaced> TemporaryFile::outOfRoomOr(SystemError error) const {
    if (inPlaceWriteMayStillWork(ReplacementStep::writeTemporary, error)) {
        return Replaced::writeInPlaceInstead;
    }
    return failAt("write", shownPath_, reasonFor(error));
}

Result<Replaced> TemporaryFile::writeAt(std::uint64_t offset, std::string_view head,
                                        std::string_view content) {
    if (const SystemError error = writeAllAt(file_.get(), offset, head, content);
        error != SystemError{}) {
        return outOfRoomOr(error);
    }
    writeBehind(offset + head.size() + content.size());
    return Replaced::yes;
}

// A large copy is handed to the disk as it is written, every few MiB, as
// RocksDB's bytes_per_sync and PostgreSQL's backend_flush_after do: the
// disk then writes while the rest is read and searched, rather than all of
// it in the final sync. An index smaller than one step never asks.
void TemporaryFile::writeBehind(std::uint64_t writtenUpTo) {
    constexpr std::uint64_t step = std::uint64_t{8} << 20U;
    if (writtenUpTo >= writebackFrom_ + step) {
        startWriteback(file_.get(), writebackFrom_, writtenUpTo - writebackFrom_);
        writebackFrom_ = writtenUpTo;
    }
}

Result<Replaced> TemporaryFile::finishWriting(const LockedFile& original) {
    auto carried = carryOverAfterContent(original);
    if (!carried || *carried == CarriedOver::writeInPlaceInstead) {
        return carried ? Result<Replaced>(Replaced::writeInPlaceInstead)
                       : std::unexpected(carried.error());
    }
    if (const SystemError error = finishCopy(file_, named_); error != SystemError{}) {
        return outOfRoomOr(error);
    }
    return Replaced::yes;
}

Result<Replaced> TemporaryFile::replace(LockedFile& original) {
    original.letRenameOver();
    bool renamed = false;
    const SystemError error = [&] {
        const InterruptionsHeld held;
        // An unnamed copy is named and renamed within one hold: no signal
        // finds it named and unguarded.
        renamed = renameCopyOver(file_.get(), name_, named_, original);
        const SystemError failure = lastSystemError();
        if (renamed) {
            exists_ = false;
            unguardTemporaryFile();
        } else if (named_ && !exists_) {
            exists_ = true; // named, but the rename failed: guard it until removed
            guardCopy(original, name_);
        }
        return failure;
    }();
    if (renamed) {
        file_.reset();
        if (auto synced = syncDirectoryOf(original); !synced) {
            return std::unexpected(synced.error());
        }
        return Replaced::yes;
    }
    if (inPlaceWriteMayStillWork(ReplacementStep::rename, error)) {
        return Replaced::writeInPlaceInstead;
    }
    return failAt("rename", shownPath_, reasonFor(error));
}

} // namespace mkc
