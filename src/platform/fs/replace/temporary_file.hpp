// The new content's file beside a LockedFile's target, for a replacement
// by rename (temporary_file.cpp; what it carries over of the original, each
// OS in carry_over_posix.cpp and carry_over_windows.cpp).
#pragma once

#include "error.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/replace/locked_file.hpp"
#include "platform/fs/replace/native_file.hpp"

#include <string>
#include <string_view>

namespace mkc {

// How the file is replaced: by a copy renamed over it, or written in
// place. A step of the copy's that did not fail says which way goes on.
enum class Way { rename, inPlace };

// The copy's life, as git's tempfile.c draws its states:
//
//   create() ──> unnamed ─────────────┐   (Linux's O_TMPFILE: nothing of it
//        │                            │    outlives the run, however it ends)
//        └────> named, guarded <──────┤   renameOver() names it first; a
//                │         │          │   rename that then fails leaves it so
//       renameOver()    discard()     │
//                │         │          │
//         the original   removed <────┘   discard()
//
// While it has a name, `name_` holds it and an ending signal removes it
// before the run ends (ReplacementHooks::guardCopy); each change to that
// happens while interruptions are held, so that the handler never finds it
// half recorded. Windows' copies are named from the start, but removed when
// their handle closes, however the run ends. The destructor discards it.
class TemporaryFile {
  public:
    TemporaryFile(const LockedFile& original, const ReplacementHooks& hooks)
        : original_(original), hooks_(hooks) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile(TemporaryFile&&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile();

    Result<void> create();
    // Gives it what of the original's a rename would otherwise drop and
    // that its content's writing leaves alone (owner, attributes, flags);
    // gives way when something cannot be carried over.
    Result<Way> carryOver();
    // Bytes of the new content from `offset` on: `head`, then `content`,
    // in one write where the system has one.
    Result<void> writeAt(std::uint64_t offset, std::string_view head,
                         std::string_view content = {});
    // Once every byte is written: gives back what a write clears (the
    // mode's set-user-ID and set-group-ID bits, a file capability), or
    // gives way where it cannot be given in full.
    Result<Way> carryOverAfterContent();
    // Then the content to the disk, and the copy's close where the rename
    // does not need it open (finishCopy).
    Result<void> finishWriting();
    // Takes the original's name; syncing the directory is the caller's.
    Result<void> renameOver(LockedFile& original);
    // Removes it unless it took the original's place; a removal that fails
    // names the file left behind.
    Result<void> discard();

  private:
    // Has the disk start on what was written, once enough has been since
    // it last did.
    void writeBehind(std::uint64_t writtenUpTo);
    // Records the name it now has, or has no more, for the signal handler.
    void guard();
    void unguard();

    const LockedFile& original_;
    const ReplacementHooks& hooks_;
    NativeFile file_;
    NativePath name_;                 // while it has a name of its own, which a rename takes over
    std::uint64_t writebackFrom_ = 0; // where the bytes not yet handed to the disk start
};

} // namespace mkc
