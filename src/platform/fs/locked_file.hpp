// The pieces of prependToFile that differ per platform (fs_posix.cpp,
// fs_windows.cpp); the order they are used in, and when a rename gives way
// to an in-place write, is prepend_file.cpp's alone.
#pragma once

#include "error.hpp"

#include <string>
#include <string_view>

#ifdef _WIN32
#include "platform/windows_handle.hpp"

#include <windows.h>
#else
#include "platform/posix_descriptor.hpp"

#include <sys/stat.h>
#endif

namespace mkc {

// A regular file, open and exclusively locked, that is still the one at
// its path. The lock is held until the object goes. (On Windows the lock is
// a turn taken before the open, see fs_windows.cpp.)
class LockedFile {
  public:
    static Result<LockedFile> open(std::string_view path);
    LockedFile(LockedFile&&) noexcept = default;
    LockedFile& operator=(LockedFile&&) = delete;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    ~LockedFile();

    Result<void> readAll(std::string& content);
    // Why the file cannot be written, when it could only be opened for reading.
    [[nodiscard]] Result<void> writable() const;
    [[nodiscard]] bool hasOtherLinks() const;
    // Reserves the new size first, so that a full disk fails before a byte of
    // the old content is overwritten, then writes head and content from the
    // start and syncs.
    Result<void> writeInPlace(std::string_view head, std::string_view content);

  private:
    friend class TemporaryFile;
    LockedFile() = default;

    std::string shownPath_; // as the caller formed it, for messages
#ifdef _WIN32
    Handle file_;
    std::wstring target_; // the file's own name, through any symlinks
    BY_HANDLE_FILE_INFORMATION information_{};
    DWORD writeError_ = ERROR_SUCCESS;
    Handle turn_; // the mutex that runs on this file take turns by
#else
    FileDescriptor file_;
    std::string target_; // the file's own name, through any symlinks
    struct stat status_ {};
    int writeError_ = 0;
#endif
};

// The new content's file beside a LockedFile's target. While it exists, an
// interruption removes it before the program ends; the destructor removes
// it unless it took the target's place.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // False: the directory does not let a new file be made, which an
    // in-place write does not need.
    Result<bool> createBeside(const LockedFile& original);
    // Gives it everything of the original's that the rename would otherwise
    // drop. False: something cannot be carried over.
    Result<bool> carryOver(const LockedFile& original);
    // Head and content, synced and closed.
    Result<void> write(std::string_view head, std::string_view content);
    // False: this file system cannot rename it over the original (a mount
    // point, another device). The original may be closed meanwhile; its
    // turn is still held.
    Result<bool> replace(LockedFile& original);

  private:
    void remove();

    std::string shownPath_;
#ifdef _WIN32
    Handle file_;
    std::wstring path_;
#else
    FileDescriptor file_;
    std::string path_;
#endif
    bool exists_ = false;
};

} // namespace mkc
