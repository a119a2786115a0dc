/*
 * Registers a child's exit and its output pipe on one kqueue, then blocks on that queue until
 * either is reported. The caller owns the queue descriptor and keeps it open across repeated
 * waits.
 */
#include "platform/process/exit_queue_macos.hpp"

#include "platform/retry.hpp"

#ifdef __APPLE__

#include <array>
#include <cerrno>
#include <sys/event.h>
#include <unistd.h>

namespace mkc {

int openExitQueue(pid_t child, int output) {
    const int queue = ::kqueue();
    if (queue < 0) {
        return -1;
    }
    std::array<struct kevent, 2> changes{};
    EV_SET(&changes[0], static_cast<uintptr_t>(child), EVFILT_PROC, EV_ADD, NOTE_EXIT, 0, nullptr);
    // Without EV_CLEAR this filter is level-triggered: bytes that a read leaves behind are
    // reported again by the next wait.
    EV_SET(&changes[1], static_cast<uintptr_t>(output), EVFILT_READ, EV_ADD, 0, 0, nullptr);
    // With no room for events the call only registers, and a change that fails makes it return -1.
    if (::kevent(queue, changes.data(), static_cast<int>(changes.size()), nullptr, 0, nullptr) !=
        0) {
        ::close(queue);
        return -1;
    }
    return queue; // a kqueue is not inherited by children (kqueue(2))
}

Result<ChildEvent> awaitOnExitQueue(int queue, std::string_view what) {
    std::array<struct kevent, 2> happened{};
    for (;;) {
        const int count = retryAfterSignal(-1, ::kevent, queue, nullptr, 0, happened.data(),
                                           static_cast<int>(happened.size()), nullptr);
        if (count < 0) {
            return failAt("read", what, errnoReason(errno));
        }
        bool outputReady = false;
        // One batch can hold both events in either order, so output is reported only after the
        // whole scan: EVFILT_READ followed by EVFILT_PROC still gives exited.
        for (int i = 0; i < count; ++i) {
            const struct kevent& event = happened[static_cast<std::size_t>(i)];
            if (event.filter == EVFILT_PROC) {
                return ChildEvent::exited; // what is left in the pipe is drained
            }
            outputReady = outputReady || event.filter == EVFILT_READ;
        }
        if (outputReady) {
            return ChildEvent::outputReady;
        }
    }
}

} // namespace mkc

#endif
