// How runs on one file take turns, each waiting until the run before it
// has ended (file_lock_posix.cpp, file_lock_windows.cpp). Where the lock is
// on the open file itself it is taken once the file is open; where it is a
// lock beside the file, before the file is opened. A LockedFile asks at
// both points and holds the lock until it goes.
#pragma once

#include "error.hpp"
#include "platform/fs/replace/native_file.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace mkc {

// How long a lock that another process holds is waited for in silence;
// after that, the wait is told to its LockWaitNotice, once, and goes on.
inline constexpr std::chrono::milliseconds quietLockWait{1000};

// Hears, with the path as shown, that a wait for the lock has lasted
// quietLockWait; on POSIX from a thread of the wait's own. Empty: silence.
using LockWaitNotice = std::function<void(std::string_view shownPath)>;

// The same on every system; each takes its lock at the point its kind of
// lock needs, and does nothing at the other.
class FileLock {
  public:
    FileLock() = default;
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept {
        if (this != &other) {
            FileLock released(std::move(*this));
            beside_ = std::move(other.beside_);
            name_ = std::move(other.name_);
            metAnotherRun_ = other.metAnotherRun_;
        }
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Waits for the lock beside the file that `name` of the held
    // `directory` leads to now: on Windows a mutex named after the file
    // itself, through any links (its volume and its ID, which every name,
    // link and spelling of the file shares); nothing on POSIX, where the
    // lock is on the open file.
    static Result<FileLock> beforeOpening(NativeHandle directory,
                                          std::basic_string_view<NativePathChar> name,
                                          std::string_view shownPath,
                                          const LockWaitNotice& notice = {});
    // Waits for the lock on the open file itself (POSIX's flock); does
    // nothing where the lock is beside the file.
    static Result<void> onceOpen(NativeHandle file, std::string_view shownPath,
                                 const LockWaitNotice& notice = {});
    // Whether the open `file` is the file the lock is for: not when it was
    // replaced while the run waited for a lock beside it. Always where the
    // lock is on the file itself.
    [[nodiscard]] bool isFor(NativeHandle file) const;
    // Whether another run had this lock open too when this one came to it,
    // so that a file replaced meanwhile was that run's turn.
    [[nodiscard]] bool metAnotherRun() const { return metAnotherRun_; }

  private:
    NativeFile beside_; // the lock beside the file, while it is held
    NativeName name_;   // what that lock is named after, the file's identity
    bool metAnotherRun_ = false;
};

} // namespace mkc
