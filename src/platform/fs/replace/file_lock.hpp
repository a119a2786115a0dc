// How runs on one file take turns, each waiting until the run before it
// has ended (file_lock_posix.cpp, file_lock_windows.cpp). Where the lock is
// on the open file itself it is taken once the file is open; where it is a
// lock beside the file, before the file is opened. A LockedFile asks at
// both points and holds the lock until it goes.
#pragma once

#include "error.hpp"
#include "platform/fs/replace/native_file.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace mkc {

// How long a lock that another process holds is waited for in silence;
// after that, the wait says what it waits for, in one line, and goes on.
inline constexpr std::chrono::milliseconds quietLockWait{1000};

inline std::string lockWaitLine(std::string_view shownPath) {
    std::string line = "Waiting for another process to release the lock on ";
    return line.append(shownPath);
}

class FileLock {
  public:
    FileLock() = default;
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept {
        if (this != &other) {
            FileLock released(std::move(*this));
            beside_ = std::move(other.beside_);
#ifdef _WIN32
            name_ = std::move(other.name_);
            metAnotherRun_ = other.metAnotherRun_;
#endif
        }
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

#ifdef _WIN32
    // Waits for the lock named after the file that `name` of the held
    // `directory` leads to now, through any links: its volume and its ID,
    // which every name, link and spelling of the file shares.
    static Result<FileLock> beforeOpening(NativeHandle directory, std::wstring_view name,
                                          std::string_view shownPath);
    // Whether the open `file` is the file the lock is named after: not when
    // it was replaced while the run waited.
    [[nodiscard]] bool isFor(NativeHandle file) const;
    // Whether another run had this lock open too when this one came to it,
    // so that a file replaced meanwhile was that run's turn.
    [[nodiscard]] bool metAnotherRun() const {
        return metAnotherRun_;
    }
#else
    // Waits for the lock beside the file at `fullPath`; holds nothing where
    // the lock is on the file itself. Each wait prints lockWaitLine once it
    // has lasted quietLockWait.
    static Result<FileLock> beforeOpening(const NativePath& fullPath, std::string_view shownPath);
#endif
    // Waits for the lock on the open file itself; does nothing where the
    // lock is beside the file.
    static Result<void> onceOpen(NativeHandle file, std::string_view shownPath);

  private:
    NativeFile beside_; // the lock beside the file, while it is held
#ifdef _WIN32
    std::wstring name_; // what the lock is named after, the file's identity
    bool metAnotherRun_ = false;
#endif
};

} // namespace mkc
