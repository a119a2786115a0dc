// Standard output, as bytes. Output failures are deliberately ignored: a
// closed pipe or a full device must not change what a run does.
#pragma once

#include <string_view>

namespace mkc {

// Makes output failures harmless for the rest of the process (on POSIX,
// a write to a closed pipe would otherwise end it with SIGPIPE).
void prepareConsole();

// Writes the bytes in one write where the system allows it.
void writeOutput(std::string_view bytes);

// Writes the text followed by one LF as one message.
void printLine(std::string_view text);

} // namespace mkc
