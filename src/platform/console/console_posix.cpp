/*
 * Sends the bytes to standard output through writeAll, discarding its result.
 */
#include "platform/byte_io.hpp"
#include "platform/console/console.hpp"

#include <unistd.h>

namespace mkc {

void writeOutput(std::string_view bytes) {
    static_cast<void>(writeAll(STDOUT_FILENO, bytes, "standard output"));
}

} // namespace mkc
