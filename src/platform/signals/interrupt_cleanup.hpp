// The one temporary file that an interruption removes before the program
// ends by it (interrupt_cleanup_posix.cpp: SIGINT, SIGTERM and SIGHUP;
// interrupt_cleanup_windows.cpp: Ctrl-C, Ctrl-Break and a closed console).
// The handlers are in place only while such a file exists.
//
// A file is created and removed or renamed between holdInterruptions and
// releaseInterruptions, so that an interruption never finds it half
// recorded: one that arrives meanwhile is acted on at the release.
#pragma once

namespace mkc {

#ifdef _WIN32
using NativePathChar = wchar_t;
#else
using NativePathChar = char;
#endif

void holdInterruptions();
void releaseInterruptions();

// Records the file (which must exist now) and installs the handlers. Only
// while interruptions are held.
void guardTemporaryFile(const NativePathChar* path);
// Forgets the file (removed, or renamed into place) and restores the
// handlers that were there before. Only while interruptions are held.
void unguardTemporaryFile();

} // namespace mkc
