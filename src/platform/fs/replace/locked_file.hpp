// The file prependToFile changes, held open and locked against other runs
// (locked_file.cpp; opened and locked by locked_file_posix.cpp and
// locked_file_windows.cpp, each in its OS's way).
#pragma once

#include "error.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/identity/file_identity.hpp"
#include "platform/fs/place/place.hpp"
#include "platform/fs/replace/file_lock.hpp"
#include "platform/fs/replace/native_file.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace mkc {

// Takes the chunks of a scan that the head was not in.
using ContentSink = std::function<void(std::string_view chunk)>;

// A regular file, open and locked so that runs on it take turns, that is
// still the one at its path. The lock is held until the object goes. The
// same on every system; how each opens, locks and checks it is in
// locked_file_posix.cpp and locked_file_windows.cpp.
class LockedFile {
  public:
    // The file at `place`, which the walk found (place/place.hpp), and
    // which outlives this; a long wait for the lock is told to `hooks`.
    static Result<LockedFile> open(const Place& place, const ReplacementHooks& hooks);
    LockedFile(LockedFile&&) noexcept = default;
    LockedFile& operator=(LockedFile&&) = delete;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    ~LockedFile() = default;

    // Reads the content from its start in chunks of a fixed size, handing
    // each to `alreadyThere` in order, and stops once that says the head is
    // there already (true) or at the end (false). Each chunk it did not see
    // the head in goes on to `notThere`, in order, before the next is read,
    // so that one pass both searches and copies. Memory stays bounded
    // whatever the file's size.
    Result<bool> scan(const ContentScan& alreadyThere, const ContentSink& notThere);
    // Fails with the reason the file could only be opened for reading.
    [[nodiscard]] Result<void> requireWritable() const;
    [[nodiscard]] bool hasOtherLinks() const;
    // In place: reserves the new size first, so that a full disk fails
    // before a byte of the old content is overwritten, then moves the
    // content that the scan read from `offset` on up by the head's size, in
    // chunks from the end backwards, writes the head at `offset` and syncs,
    // with interruptions held by `hooks`.
    Result<void> writeInPlace(std::string_view head, std::uint64_t offset,
                              const ReplacementHooks& hooks);
    // How many bytes a scan that went to the end read.
    [[nodiscard]] std::uint64_t contentSize() const { return contentSize_; }
    // Lets the file be renamed over while the lock is still held: closes it
    // where the system refuses to rename over an open file (Windows). An
    // in-place write after a failed rename opens it again.
    void letRenameOver();

    [[nodiscard]] const std::string& shownPath() const { return shownPath_; }
    // The file's full path: on Windows the file's own, through any
    // symlinks, so that a replaced symlink stays a link, and the copy's
    // name is formed from it; on POSIX, where every step goes through
    // directory() and name(), the path as shown.
    [[nodiscard]] const NativePath& target() const { return target_; }
    [[nodiscard]] NativeHandle handle() const { return file_.get(); }
    [[nodiscard]] const NativeFileStatus& status() const { return status_; }
    // The directory the file was found in, held open since it was found to
    // be there, and the file's entry in it: the copy is made, renamed and
    // removed through these alone. On Windows the directory of target().
    [[nodiscard]] NativeHandle directory() const { return directory_; }
    [[nodiscard]] const NativeName& name() const { return name_; }

  private:
    LockedFile() = default;
    // Takes the lock and opens the file, each at the point this system's
    // lock needs (file_lock.hpp).
    Result<void> lockAndOpen(const Place& place, const LockWaitNotice& notice);
    // Reads the open file's status, once the lock is held (the run before
    // may have changed its size or links), and sees that the Place's name
    // still leads to it: false when the file was replaced meanwhile.
    Result<bool> readStatusOfTheFileThere(const Place& place);
    [[nodiscard]] std::uint64_t size() const;
    // Opens the file again after letRenameOver closed it, provided it is
    // still the file that was read; nothing where it stayed open.
    Result<void> openAgainIfLetGo();

    std::string shownPath_;
    FileLock lock_; // before file_, so that the file is closed before the lock goes
    NativeFile file_;
    NativePath target_;
    NativeDirectory ownDirectory_; // target()'s directory where it is held apart (Windows)
    NativeHandle directory_{};     // the Place's, or ownDirectory_
    NativeName name_;
    std::uint64_t contentSize_ = 0;
    NativeFileStatus status_{};
    SystemError writeError_{}; // why it could only be opened for reading; 0 when not
};

} // namespace mkc
