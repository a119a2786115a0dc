// Ownership of a POSIX file descriptor, shared by the file, console and
// process layers.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace mkc {

// How a directory is held to act relative to it: without the right to read
// it where the system allows (O_PATH), so that one the user may only pass
// through (mode 0111) can be held too.
#ifdef O_PATH
inline constexpr int directoryOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int directoryOnly = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Closes on every path out of the scope that opened the descriptor.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }
    // Closes now and reports the close's own result (0 or -1 with errno).
    int close() { return ::close(std::exchange(fd_, -1)); }

  private:
    int fd_ = -1;
};

} // namespace mkc
