#include "platform/console.hpp"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace mkc {

void prepareConsole() {
    // A closed pipe then shows as EPIPE from write, which writeOutput ignores.
    // Children get the default disposition back when they are started. This
    // cannot fail for a valid signal number, so its result is not needed.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

void writeOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace mkc
