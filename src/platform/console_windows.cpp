#include "platform/console.hpp"

#include <algorithm>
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
    while (!bytes.empty()) {
        constexpr std::size_t largestWrite = 1U << 30U;
        const DWORD wanted = static_cast<DWORD>(std::min(bytes.size(), largestWrite));
        DWORD written = 0;
        if (!::WriteFile(output, bytes.data(), wanted, &written, nullptr) || written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

} // namespace mkc
