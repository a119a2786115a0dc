// A process held at one system call until the test lets it go on, through a
// seccomp filter that hands each such call to a listener: an exact point of
// a run, for a process that no tracer can follow (a job under a
// job-control shell, whose stops the shell must see as they are).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace testing_support {

class HeldSystemCalls {
  public:
    // Called in the process to be held, just before its exec: from then on
    // each `call` it or a child of it makes (for ioctl, with `ioctlRequest`
    // alone) waits for the listener, whose descriptor is returned; -1 where
    // no such filter can be installed (Linux before 5.5, another machine).
    static int holdInThisProcess(long call, std::optional<unsigned long> ioctlRequest);

    // Answers the listener (taking it over) from a thread of its own: each
    // call that comes is held until release(), and each after that is let
    // through at once.
    explicit HeldSystemCalls(int listener);
    HeldSystemCalls(const HeldSystemCalls&) = delete;
    HeldSystemCalls& operator=(const HeldSystemCalls&) = delete;
    ~HeldSystemCalls();

    // Whether a call came and is held, waiting at most `patience` for one.
    bool held(std::chrono::milliseconds patience);
    // Every held call is made, as every later one is.
    void release();

  private:
    void answer();
    void letThrough(std::uint64_t id) const;

    int listener_;
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable came_;
    // A call that a signal interrupted while it was held stands here with
    // its own id; the kernel hands the restarted call over again.
    std::vector<std::uint64_t> held_;
    bool released_ = false;
    std::thread answering_;
};

} // namespace testing_support
