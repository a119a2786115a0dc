#include "platform/signals/interrupt_cleanup.hpp"

#include <array>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace mkc {
namespace {

constexpr std::array<int, 3> interruptions{SIGINT, SIGTERM, SIGHUP};

// Formed before the handler can run: it may only call unlink on it.
std::array<char, PATH_MAX> guardedPath{};
volatile std::sig_atomic_t guarded = 0;
std::array<struct sigaction, interruptions.size()> previousActions{};
sigset_t previousMask;

extern "C" void removeAndEndBy(int signal) {
    if (guarded != 0) {
        ::unlink(guardedPath.data());
    }
    // Ends the process as the signal would have: the status shows it.
    // The signal is blocked in its handler, so it arrives on return.
    static_cast<void>(::signal(signal, SIG_DFL));
    static_cast<void>(::raise(signal));
}

sigset_t interruptionSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : interruptions) {
        sigaddset(&set, signal);
    }
    return set;
}

} // namespace

void holdInterruptions() {
    const sigset_t set = interruptionSet();
    ::sigprocmask(SIG_BLOCK, &set, &previousMask);
}

void releaseInterruptions() {
    ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

void guardTemporaryFile(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= guardedPath.size()) {
        return; // longer than any path the system takes: it cannot exist
    }
    std::memcpy(guardedPath.data(), path, length + 1);
    guarded = 1;
    struct sigaction action {};
    action.sa_handler = removeAndEndBy;
    sigfillset(&action.sa_mask);
    for (std::size_t i = 0; i < interruptions.size(); ++i) {
        ::sigaction(interruptions[i], &action, &previousActions[i]);
    }
}

void unguardTemporaryFile() {
    if (guarded == 0) {
        return;
    }
    guarded = 0;
    for (std::size_t i = 0; i < interruptions.size(); ++i) {
        ::sigaction(interruptions[i], &previousActions[i], nullptr);
    }
}

} // namespace mkc
