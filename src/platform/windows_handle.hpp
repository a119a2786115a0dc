// Ownership of a Win32 handle, shared by the file and process layers.
#pragma once

#include <utility>
#include <windows.h>

namespace mkc {

// Other programs (an editor, a file watcher, a virus scanner) may hold a
// file open; sharing everything keeps a run from failing on them.
inline constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes on every path out of the scope that opened the handle. Both null
// and INVALID_HANDLE_VALUE mean "no handle": the Win32 API returns one or
// the other for a failure, depending on the call.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    [[nodiscard]] HANDLE get() const { return handle_; }
    [[nodiscard]] bool valid() const {
        return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    }
    // For calls that hand a new handle back through a pointer.
    HANDLE* out() {
        reset();
        return &handle_;
    }
    void reset() {
        if (valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = nullptr;
    }
    // Gives the handle up without closing it: the system closes it when the
    // process ends.
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    // Closes now and reports whether the close itself succeeded.
    bool close() {
        const bool closed = valid() && ::CloseHandle(handle_) != 0;
        handle_ = nullptr;
        return closed;
    }

  private:
    HANDLE handle_ = nullptr;
};

} // namespace mkc
