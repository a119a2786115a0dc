// Standard output, as bytes. Output failures are deliberately ignored: a
// closed pipe or a full device must not change what a run does (on POSIX
// the signals module ignores SIGPIPE, so that such a write fails instead of
// ending the run). Nothing is dropped, though, because the output cannot
// take it at once: a non-blocking standard output is waited for.
#pragma once

#include <string_view>

namespace mkc {

// Writes the bytes in one write where the system allows it.
void writeOutput(std::string_view bytes);

// Writes the text followed by one LF as one message.
void printLine(std::string_view text);

} // namespace mkc
