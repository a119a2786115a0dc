// How a run's stages come out when nothing failed: to their end, or stopped
// by an ending signal, after which the run ends by that same signal.
#pragma once

#include <optional>

namespace mkc {

// An ending signal that stopped the run: nothing more is written, and main
// ends the process by it. The number is the POSIX signal's; on Windows,
// SIGINT for Ctrl-C and SIGBREAK for Ctrl-Break.
struct EndingSignal {
    int number = 0;
};

// How a stage that nothing failed came out: it ran to its end, or an ending
// signal stopped it and the run ends by that signal.
struct Outcome {
    std::optional<EndingSignal> endingSignal;
};

} // namespace mkc
