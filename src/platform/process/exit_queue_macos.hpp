// macOS has no pidfd: one kqueue carries what Linux polls a pidfd and the
// pipe for, the child's exit (EVFILT_PROC, NOTE_EXIT) and the pipe's data
// or end (EVFILT_READ), so that one kevent wait sees whichever comes first.
// Only process_posix.cpp includes this, and only on macOS.
#pragma once

#ifdef __APPLE__

#include "error.hpp"
#include "platform/process/child_process.hpp"

#include <string_view>
#include <sys/types.h>

namespace mkc {

// The kqueue, or -1 where it cannot be made or the child has already gone
// (ESRCH): the caller's timed poll then sees the exit at once.
int openExitQueue(pid_t child, int output);

// Blocks in kevent until the child has exited or its pipe is ready.
Result<ChildEvent> awaitOnExitQueue(int queue, std::string_view what);

} // namespace mkc

#endif
