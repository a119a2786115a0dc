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

// While it exists, an interruption removes it before the program ends; the
// destructor removes it unless it took the target's place.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Gives way when the directory will not take a new file (no right, no
    // space, or one that could never be removed again), which an in-place
    // write does not need.
    Result<Created> createBeside(const LockedFile& original);
    // Gives it everything of the original's that the rename would otherwise
    // drop; gives way when something cannot be carried over.
    Result<CarriedOver> carryOver(const LockedFile& original);
    // Head and content, synced and closed.
    Result<void> write(std::string_view head, std::string_view content);
    // Gives way when this file system cannot rename it over the original (a
    // mount point, another device, a directory that keeps its names).
    Result<Replaced> replace(LockedFile& original);
    // Removes it unless it took the original's place; a removal that fails
    // names the file left behind.
    Result<void> discard();

  private:
    std::string shownPath_;
    NativeFile file_;
    NativePath path_;
    bool exists_ = false;
};

} // namespace mkc
