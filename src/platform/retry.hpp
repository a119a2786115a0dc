// The one loop over a POSIX call that a signal may interrupt. The
// handlers are installed with SA_RESTART, but some calls (poll, waitid,
// kevent, and read or write on some files) fail with EINTR all the same.
#pragma once

#include <cerrno>

namespace mkc {

// Calls f(args...) until it returns anything but `failed` or fails for
// another reason than an interruption; returns what the last call did, its
// errno kept. LLVM's RetryAfterSignal, by the same rule.
template <typename Failed, typename Function, typename... Arguments>
auto retryAfterSignal(const Failed& failed, const Function& f, const Arguments&... arguments)
    -> decltype(f(arguments...)) {
    decltype(f(arguments...)) result;
    do {
        errno = 0;
        result = f(arguments...);
    } while (result == failed && errno == EINTR);
    return result;
}

} // namespace mkc
