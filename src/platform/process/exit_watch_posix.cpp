#include "platform/process/exit_watch.hpp"

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#ifdef __APPLE__
#include <sys/event.h>
#endif

namespace mkc {
namespace {

#ifdef __APPLE__
// A kqueue that reports the child's exit and the pipe's data or end; -1
// when it cannot be made, or when the child has already gone (ESRCH),
// which the timed poll then sees at once.
int openExitQueue(int output, pid_t child) {
    const int queue = ::kqueue();
    if (queue < 0) {
        return -1;
    }
    std::array<struct kevent, 2> changes{};
    EV_SET(&changes[0], static_cast<uintptr_t>(child), EVFILT_PROC, EV_ADD, NOTE_EXIT, 0, nullptr);
    EV_SET(&changes[1], static_cast<uintptr_t>(output), EVFILT_READ, EV_ADD, 0, 0, nullptr);
    if (::kevent(queue, changes.data(), static_cast<int>(changes.size()), nullptr, 0, nullptr) !=
        0) {
        ::close(queue);
        return -1;
    }
    return queue; // not inherited by children (kqueue(2))
}

int waitOnExitQueue(int queue, ChildEvents& events) {
    std::array<struct kevent, 2> happened{};
    const int count =
        ::kevent(queue, nullptr, 0, happened.data(), static_cast<int>(happened.size()), nullptr);
    if (count < 0) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const struct kevent& event = happened[static_cast<std::size_t>(i)];
        events.exited = events.exited || event.filter == EVFILT_PROC;
        events.outputReady = events.outputReady || event.filter == EVFILT_READ;
    }
    return 0;
}
#endif

// A descriptor to wait on for the exit, or -1 for the timed poll.
int openExitNotice(int output, pid_t child) {
#if defined(__APPLE__)
    return openExitQueue(output, child);
#elif defined(__linux__) && defined(SYS_pidfd_open)
    // Linux 5.3 and later; readable once the child has exited.
    static_cast<void>(output);
    return static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
#else
    static_cast<void>(output);
    static_cast<void>(child);
    return -1;
#endif
}

// Whether the child has exited, leaving it to be waited for.
bool hasExited(pid_t child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
}

} // namespace

ExitWatch::ExitWatch(int output, pid_t child)
    : output_(output), child_(child), notice_(openExitNotice(output, child)) {}

int ExitWatch::wait(ChildEvents& events) {
    events = ChildEvents{};
#ifdef __APPLE__
    if (notice_.valid()) {
        return waitOnExitQueue(notice_.get(), events);
    }
#endif
    constexpr int exitCheckMilliseconds = 50;
    std::array<pollfd, 2> watched{pollfd{output_, POLLIN, 0}, pollfd{notice_.get(), POLLIN, 0}};
    const bool notified = notice_.valid();
    if (::poll(watched.data(), notified ? 2 : 1, notified ? -1 : exitCheckMilliseconds) < 0) {
        return -1;
    }
    events.outputReady = watched[0].revents != 0;
    events.exited = notified ? watched[1].revents != 0 : hasExited(child_);
    return 0;
}

} // namespace mkc
