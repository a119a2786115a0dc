#include "platform/byte_io.hpp"
#include "platform/console/console.hpp"

#include <csignal>
#include <unistd.h>

namespace mkc {

void prepareConsole() {
    // A closed pipe then shows as EPIPE from write, which writeOutput ignores.
    // Children get the default disposition back when they are started. This
    // cannot fail for a valid signal number, so its result is not needed.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    // Likewise a write past the file-size limit fails with EFBIG, which the
    // file layer reports and cleans up after, instead of ending the run
    // with a half-written temporary file left behind.
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
}

void writeOutput(std::string_view bytes) {
    static_cast<void>(writeAll(STDOUT_FILENO, bytes, "standard output"));
}

} // namespace mkc
