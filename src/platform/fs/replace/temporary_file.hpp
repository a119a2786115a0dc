// The new content's file beside a LockedFile's target, for a replacement
// by rename (temporary_file.cpp; what it carries over of the original, each
// OS in carry_over_posix.cpp and carry_over_windows.cpp).
#pragma once

#include "error.hpp"
#include "platform/fs/replace/locked_file.hpp"
#include "platform/fs/replace/native_file.hpp"

#include <string>
#include <string_view>

namespace mkc {

// How a step of a replacement went when it did not fail: on, or given up
// for an in-place write, which keeps everything the file has.
enum class Created { yes, writeInPlaceInstead };
enum class CarriedOver { everything, writeInPlaceInstead };
enum class Replaced { yes, writeInPlaceInstead };

// While it has a name, an interruption removes it before the program ends;
// the destructor removes it unless it took the target's place. Where the
// system can make it without a name until the rename, nothing of it
// outlives the run however the run ends.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile(TemporaryFile&&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile();

    // Gives way when the directory will not take a new file (no right, no
    // space, or one that could never be removed again), which an in-place
    // write does not need.
    Result<Created> createBeside(const LockedFile& original);
    // Gives it what of the original's a rename would otherwise drop and
    // that its content's writing leaves alone (owner, attributes, flags);
    // gives way when something cannot be carried over.
    Result<CarriedOver> carryOver(const LockedFile& original);
    // Bytes of the new content from `offset` on: `head`, then `content`,
    // in one write where the system has one. Gives way when the disk or the
    // quota runs out, which the in-place write, with its size reserved
    // first, may get past.
    Result<Replaced> writeAt(std::uint64_t offset, std::string_view head,
                             std::string_view content = {});
    // Once every byte is written: gives back what a write clears (the
    // mode's set-user-ID and set-group-ID bits, a file capability), then
    // syncs. Gives way as writeAt does.
    Result<Replaced> finishWriting(const LockedFile& original);
    // Gives way when this file system cannot rename it over the original (a
    // mount point, another device, a directory that keeps its names).
    Result<Replaced> replace(LockedFile& original);
    // Removes it unless it took the original's place; a removal that fails
    // names the file left behind.
    Result<void> discard();

  private:
    // What a write of the content cleared, given back afterwards.
    Result<CarriedOver> carryOverAfterContent(const LockedFile& original);
    // The error of a write, or the in-place write to try instead.
    [[nodiscard]] Result<Replaced> outOfRoomOr(SystemError error) const;
    // Has the disk start on what was written, once enough has been since
    // it last did.
    void writeBehind(std::uint64_t writtenUpTo);

    const LockedFile* original_ = nullptr;
    std::string shownPath_;
    NativeFile file_;
    NativePath name_;
    std::uint64_t writebackFrom_ = 0; // where the bytes not yet handed to the disk start
    bool named_ = false;
    bool exists_ = false; // with a name, not yet renamed or removed
};

} // namespace mkc
