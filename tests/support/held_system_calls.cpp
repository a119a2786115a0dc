/*
 * Stops chosen system calls of a process in the kernel until a test lets them go on, by a seccomp
 * filter that reports them to a listener. holdInThisProcess installs the filter and returns the
 * listener, on which a HeldSystemCalls runs a thread that takes the reported calls. The mutex
 * guards the list of held calls and the released flag, which that thread shares with held and
 * release. Where the platform lacks this, installing gives -1 and nothing is held.
 */
#include "held_system_calls.hpp"

#ifdef __linux__
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace testing_support {

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__)) &&                         \
    defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE)

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#else
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#endif

sock_filter returning(std::uint32_t action) {
    return BPF_STMT(BPF_RET | BPF_K, action);
}

} // namespace

int HeldSystemCalls::holdInThisProcess(long call, std::optional<unsigned long> ioctlRequest) {
    // In each test a match jumps over the next instruction, the one that allows the call; anything
    // else falls into it. The architecture comes first because call numbers mean different calls
    // on different ones.
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
        returning(SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 1, 0),
        returning(SECCOMP_RET_ALLOW),
    };
    if (ioctlRequest) {
        // The request's low 32 bits, which hold all of it.
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])));
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(*ioctlRequest), 1, 0));
        program.push_back(returning(SECCOMP_RET_ALLOW));
    }
    program.push_back(returning(SECCOMP_RET_USER_NOTIF));
    // Points into the vector, so nothing may be added to the program after this.
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // The kernel asks this of a process without privileges before it accepts a filter.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    const long listener =
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
    return static_cast<int>(listener);
}

HeldSystemCalls::HeldSystemCalls(int listener) : listener_(listener) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    // Started last, since the thread waits on the stop pipe at once.
    answering_ = std::thread([this] { answer(); });
}

HeldSystemCalls::~HeldSystemCalls() {
    // The byte wakes the thread from its poll; the join must come before the closes, or it could
    // wait on a closed descriptor.
    static_cast<void>(::write(stop_[1], "x", 1));
    answering_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::close(listener_); // a call still held fails (ENOSYS)
}

// False means that the patience ran out. The list is not emptied by release, so the answer stays
// true once a call was held.
bool HeldSystemCalls::held(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    return came_.wait_for(lock, patience, [this] { return !held_.empty(); });
}

// Flag and list change under one lock, so a call is either let through here or finds the flag set
// when the thread takes it.
void HeldSystemCalls::release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    for (const std::uint64_t id : held_) {
        letThrough(id);
    }
}

// The call is made as the process asked: CONTINUE, not a made-up result.
// One whose process went on by a signal meanwhile is no longer known.
void HeldSystemCalls::letThrough(std::uint64_t id) const {
    seccomp_notif_resp response{};
    response.id = id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    static_cast<void>(::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &response));
}

void HeldSystemCalls::answer() {
    for (;;) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (watched[1].revents != 0 || (watched[0].revents & (POLLHUP | POLLERR)) != 0) {
            return; // stopped, or no process is left that the filter holds
        }
        // Made anew in each round because the kernel wants the structure zeroed.
        seccomp_notif call{};
        if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
            continue; // gone before it could be taken
        }
        const std::lock_guard lock(mutex_);
        if (released_) {
            letThrough(call.id);
        } else {
            held_.push_back(call.id);
            came_.notify_all();
        }
    }
}

#else

// The same -1 as for a failed install, so one check covers both.
int HeldSystemCalls::holdInThisProcess(long /*call*/, std::optional<unsigned long> /*request*/) {
    return -1;
}

HeldSystemCalls::HeldSystemCalls(int listener) : listener_(listener) {}
HeldSystemCalls::~HeldSystemCalls() = default;
bool HeldSystemCalls::held(std::chrono::milliseconds /*patience*/) {
    return false;
}
void HeldSystemCalls::release() {}
void HeldSystemCalls::answer() {}
void HeldSystemCalls::letThrough(std::uint64_t /*id*/) const {}

#endif

} // namespace testing_support
