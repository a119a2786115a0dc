// The signals that end a run, and what each does in each phase of it, in
// one place (signals_posix.cpp, signals_windows.cpp).
//
// The handlers are installed once, at the start; each phase of a run is
// state that they read. The ending signals are, on POSIX, every signal
// whose default action ends the process and that can come from outside it
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGXFSZ, SIGVTALRM, SIGPROF, and on Linux SIGIO, SIGPWR, SIGSTKFLT and
// the real-time signals); on Windows, the console's Ctrl-C, Ctrl-Break and
// close. A signal that was ignored when the program
// started (nohup) stays ignored in every phase, and for pnpm. Otherwise:
// - at the start and between the phases (waiting for the main index's lock
//   included) it ends the run as its default action would;
// - while pnpm runs (CommandSignals) it is passed on to pnpm's process
//   group, followed by SIGCONT, so that a group stopped at the terminal
//   sees it too; once pnpm has exited, what is left of the group is ended,
//   and the run ends by the signal: runProgram reports it, and main alone
//   ends the process by it (endBy). Windows: the console gave the event to
//   pnpm too, and the run waits for pnpm's own end before it ends the same
//   way;
// - while the temporary main index exists (guardTemporaryFile) it removes
//   that file, then ends the run by the signal;
// - while interruptions are held (InterruptionsHeld: an in-place write of
//   the main index, and the moments a temporary file is made, renamed or
//   removed) it waits, and acts once they are released.
// On POSIX the same module owns every other disposition of the program:
// SIGPIPE is ignored, and a SIGXFSZ that a write of our own brings is
// passed over, so that the write fails instead of ending the run; the stop at the terminal and the
// continue are shared with pnpm's group (command_group_posix.hpp).
#pragma once

#include "outcome.hpp"
#include "platform/native_types.hpp"

#include <optional>

namespace mkc {

// First thing in main: installs the handlers, notes which signals were
// ignored at start so that they stay ignored, and makes sure that SIGCHLD
// is not, so that the wait for pnpm always sees its status (a process
// manager may have started us with SIGCHLD ignored, which would have the
// system reap pnpm itself).
void prepareSignals();

// Ends the process by the signal, as its default action would have: the
// status shows the signal (POSIX), or STATUS_CONTROL_C_EXIT as for a
// Ctrl-C that nothing handled (Windows).
[[noreturn]] void endBy(EndingSignal signal);

// While one lives, pnpm runs: an ending signal is passed on to its process
// group (once there is one), and so are a stop at the terminal (Ctrl-Z,
// SIGTSTP) and the continue (fg, SIGCONT), as a shell does for a job, so
// that the whole run stops and resumes together. Afterwards each signal
// acts as at start.
class CommandSignals {
  public:
    CommandSignals();
    CommandSignals(const CommandSignals&) = delete;
    CommandSignals& operator=(const CommandSignals&) = delete;
    ~CommandSignals();
    // The ending signal that came while pnpm ran, if one did.
    [[nodiscard]] static std::optional<EndingSignal> received();
};

// While one lives, an ending signal waits: POSIX blocks the ending
// signals, and the Windows console handler waits for the release. Held
// across an in-place write and its sync, so that the file is left either
// old or new, never a mix; and across each change to the temporary file,
// so that an interruption never finds it half recorded.
class InterruptionsHeld {
  public:
    InterruptionsHeld();
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
    ~InterruptionsHeld();
};

// Records the temporary file (which must exist now): until it is unguarded,
// an ending signal removes it before the run ends by the signal. Only while
// interruptions are held. POSIX names it by its entry in a directory that
// stays open meanwhile, so that the removal cannot reach another directory.
#ifdef _WIN32
void guardTemporaryFile(const wchar_t* path);
#else
void guardTemporaryFile(int directory, const char* name);
#endif
// Forgets the file (removed, or renamed into place); each signal acts as
// at start again. Only while interruptions are held.
void unguardTemporaryFile();

} // namespace mkc
