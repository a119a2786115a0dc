#include "platform/fs/replace/file_lock.hpp"
#include "platform/fs/replace/posix_storage.hpp"
#include "platform/retry.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <system_error>
#include <thread>

namespace mkc {
namespace {

// Tells the notice from a thread of its own once quietLockWait has passed,
// unless it is dismissed first; the destructor dismisses it and waits for
// the thread, so that what the notice prints, if anything, comes before
// anything the run prints next. The flock itself stays a plain blocking call in the
// main thread, which takes every signal: the thread blocks them all.
class WaitNotice {
  public:
    WaitNotice(const LockWaitNotice& notice, std::string_view shownPath)
        : notice_(notice), shownPath_(shownPath) {
        sigset_t all;
        sigfillset(&all);
        sigset_t before;
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            thread_ = std::thread([this] { sayUnlessDismissed(); });
        } catch (const std::system_error&) {
            // No thread to be had: the wait goes on in silence.
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;
    ~WaitNotice() {
        {
            const std::lock_guard lock(mutex_);
            dismissed_ = true;
        }
        dismissal_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    void sayUnlessDismissed() {
        std::unique_lock lock(mutex_);
        if (!dismissal_.wait_for(lock, quietLockWait, [this] { return dismissed_; })) {
            if (notice_) {
                notice_(shownPath_);
            }
        }
    }

    const LockWaitNotice& notice_;
    std::string_view shownPath_;
    std::mutex mutex_;
    std::condition_variable dismissal_;
    bool dismissed_ = false;
    std::thread thread_;
};

// 0 once the lock is had, or why not: EWOULDBLOCK when another process
// holds it and `wait` is false.
int lockExclusively(int file, bool wait) {
    return retryAfterSignal(-1, ::flock, file, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0 ? 0 : errno;
}

} // namespace

// flock(2) on the open file: the lock goes with the file's last close, so
// nothing of it outlives a run that was killed.
FileLock::~FileLock() = default;

Result<FileLock> FileLock::beforeOpening(NativeHandle /*directory*/, std::string_view /*name*/,
                                         std::string_view /*shownPath*/,
                                         const LockWaitNotice& /*notice*/) {
    return FileLock();
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
bool FileLock::isFor(NativeHandle /*file*/) const {
    return true;
}

// A file system that cannot lock (some network and FUSE ones) leaves the
// run unserialised, as it always was there.
Result<void> FileLock::onceOpen(NativeHandle file, std::string_view shownPath,
                                const LockWaitNotice& notice) {
    int error = lockExclusively(file, false);
    if (error == EWOULDBLOCK) {
        const WaitNotice waiting(notice, shownPath);
        error = lockExclusively(file, true);
    }
    if (error == 0 || error == ENOLCK || isUnsupported(error)) {
        return {};
    }
    return failWithSystemError("lock", shownPath, error);
}

} // namespace mkc
