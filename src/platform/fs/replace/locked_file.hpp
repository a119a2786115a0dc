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
// still the one at its path. The lock is held until the object goes.
class LockedFile {
  public:
    // The file at `place`, which the walk found (place/place.hpp).
    static Result<LockedFile> open(const Place& place);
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
    // Reserves the new size first, so that a full disk fails before a byte of
    // the old content is overwritten, then moves the content that the scan
    // read from `offset` on up by the head's size, in chunks from the end
    // backwards, writes the head at `offset` and syncs.
    Result<void> writeInPlace(std::string_view head, std::uint64_t offset);
    // How many bytes a scan that went to the end read.
    [[nodiscard]] std::uint64_t contentSize() const { return contentSize_; }
    // Lets the file be renamed over while the lock is still held: closes it
    // where the system refuses to rename over an open file. An in-place
    // write after a failed rename opens it again.
    void letRenameOver();

    [[nodiscard]] const std::string& shownPath() const { return shownPath_; }
    // The name a write replaces: the file's own, through any symlinks, so
    // that a replaced symlink stays a link.
    [[nodiscard]] const NativePath& target() const { return target_; }
    [[nodiscard]] NativeHandle handle() const { return file_.get(); }
    [[nodiscard]] const NativeFileStatus& status() const { return status_; }
#ifdef _WIN32
    // The directory of target(), held since the file was found to be in it:
    // the copy is made and renamed relative to it.
    [[nodiscard]] HANDLE directory() const {
        return directory_.get();
    }
#else
    // The directory the file was found in, held open since, and its entry
    // there: the copy is made, renamed and removed through these alone.
    [[nodiscard]] int directory() const {
        return place_->directory.get();
    }
    [[nodiscard]] const std::string& name() const {
        return place_->name;
    }
#endif

  private:
    LockedFile() = default;
    // Takes the lock and opens the file, each at the point this system's
    // lock needs (file_lock.hpp).
    Result<void> lockAndOpen(const Place& place);
    [[nodiscard]] std::uint64_t size() const;
#ifdef _WIN32
    // Holds the directory of the file's final path; false when that path no
    // longer leads to the file that was opened.
    Result<bool> holdOwnDirectory();
    // Reads the open file's status, then holds its own directory; false when
    // the Place's name or that path no longer leads to the file.
    Result<bool> readStatusAndHoldOwnDirectory(const Place& place);
#endif
    // Opens the file again after letRenameOver closed it, provided it is
    // still the file that was read; nothing where it stayed open.
    Result<void> openAgainIfLetGo();

    std::string shownPath_;
    FileLock lock_; // before file_, so that the file is closed before the lock goes
    NativeFile file_;
    NativePath target_;
#ifdef _WIN32
    NativeDirectory directory_;
#else
    const Place* place_ = nullptr; // the caller's, which outlives this
#endif
    std::uint64_t contentSize_ = 0;
    NativeFileStatus status_{};
    SystemError writeError_{}; // why it could only be opened for reading; 0 when not
};

} // namespace mkc
