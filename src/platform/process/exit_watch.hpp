// Waits for a child's output and for its exit at once, so that the exit is
// seen when it happens, even while a descendant still holds the pipe open.
#pragma once

#include "platform/posix_descriptor.hpp"

#include <sys/types.h>

namespace mkc {

struct ChildEvents {
    bool outputReady = false; // data or the end of the pipe
    bool exited = false;      // the child has exited and is not yet waited for
};

// Linux: the child's pidfd, polled beside the pipe. macOS: one kqueue with
// the child's exit (EVFILT_PROC, NOTE_EXIT) and the pipe (EVFILT_READ) in
// one kevent wait. Elsewhere, or where the system refuses these, a poll of
// the pipe that times out every 50 ms to look for the exit.
class ExitWatch {
  public:
    ExitWatch(int output, pid_t child);

    // Blocks until there is an event. 0, or -1 with errno; after EINTR the
    // caller waits again.
    int wait(ChildEvents& events);

  private:
    int output_;
    pid_t child_;
    FileDescriptor notice_; // the pidfd or the kqueue; none for the timed poll
};

} // namespace mkc
