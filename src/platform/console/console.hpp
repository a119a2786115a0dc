// Standard output, as bytes. Output failures are deliberately ignored: a
// closed pipe or a full device must not change what a run does (on POSIX
// the signals module ignores SIGPIPE, so that such a write fails instead of
// ending the run). Nothing is dropped, though, because the output cannot
// take it at once: a non-blocking standard output is waited for.
#pragma once

#include "platform/fs/names/file_names.hpp"

#include <string>
#include <string_view>

namespace mkc {

// Writes the bytes in one write where the system allows it.
void writeOutput(std::string_view bytes);

// Writes the text followed by one LF as one message, shown by
// shownAsOneLine: every message the program composes goes through here, so
// that a name or a path in it can neither drive the terminal nor break the
// message in two. What pnpm prints goes through writeOutput untouched.
void printLine(std::string_view text);

// The text with each control character escaped: LF, CR and tab as "\n",
// "\r" and "\t", the other C0 ones and DEL as "\xHH", and the C1 ones in
// UTF-8 (U+0080 to U+009F) as the "\xc2\xHH" of their two bytes. Where "\"
// is no path separator (POSIX, `separators` by default this system's), a
// "\" that the text after it would make read as one of those escapes, as in
// "a\new", is shown as "\x5c", so that every escape shown is one. Where it
// separates (Windows) it stays as it is, so that "C:\Users\nina" reads as
// typed: no file name there holds a control character, so only a path that
// cannot exist shows an escape.
std::string shownAsOneLine(std::string_view text, std::string_view separators = pathSeparators);

} // namespace mkc
