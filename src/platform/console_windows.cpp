#include "platform/byte_io.hpp"
#include "platform/console.hpp"

#include <windows.h>

namespace mkc {

// Nothing to prepare: a write to a closed pipe fails with ERROR_NO_DATA
// rather than ending the process.
void prepareConsole() {}

// WriteFile on the handle itself, so the C runtime's text mode never turns
// an LF into CR LF.
void writeOutput(std::string_view bytes) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return;
    }
    static_cast<void>(writeAll(output, bytes, "standard output"));
}

} // namespace mkc
