#include "platform/fs/replace/temporary_file.hpp"

namespace mkc {

// A removal that fails in the destructor goes unreported: the run has
// already failed for a reason of its own, which is the one to show.
TemporaryFile::~TemporaryFile() {
    static_cast<void>(discard());
}

void TemporaryFile::guard() {
    if (!name_.empty()) {
        hooks_.guardCopy(original_.directory(), name_);
    }
}

void TemporaryFile::unguard() {
    hooks_.unguardCopy();
    name_.clear();
}

Result<void> TemporaryFile::discard() {
    if (name_.empty()) {
        file_.reset(); // an unnamed copy goes with its last descriptor
        return {};
    }
    const InterruptionsHeldBy held(hooks_);
    auto removed = removeCopy(file_, original_, name_);
    unguard();
    return removed;
}

Result<void> TemporaryFile::create() {
    const InterruptionsHeldBy held(hooks_);
    auto created = createCopyBeside(original_, name_);
    if (!created) {
        name_.clear(); // the name tried, which the error shows
        return std::unexpected(created.error());
    }
    file_ = std::move(*created);
    guard();
    return {};
}

Result<void> TemporaryFile::writeAt(std::uint64_t offset, std::string_view head,
                                    std::string_view content) {
    if (auto written = writeAllAt(file_.get(), offset, head, content, original_.shownPath());
        !written) {
        return written;
    }
    writeBehind(offset + head.size() + content.size());
    return {};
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

Result<void> TemporaryFile::finishWriting() {
    return finishCopy(file_, name_, original_.shownPath());
}

// An unnamed copy is named and renamed within one hold: no signal finds it
// named and unguarded. A copy named for a rename that then failed is
// guarded until it is removed.
Result<void> TemporaryFile::renameOver(LockedFile& original) {
    original.letRenameOver();
    const InterruptionsHeldBy held(hooks_);
    const bool wasNamed = !name_.empty();
    auto renamed = renameCopyOver(file_.get(), name_, original);
    if (renamed) {
        unguard();
        file_.reset();
    } else if (!wasNamed) {
        guard();
    }
    return renamed;
}

} // namespace mkc
