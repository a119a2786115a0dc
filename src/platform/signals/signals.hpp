// The signals that end a run, and what each does in each phase of it, in
// one place (signals_posix.cpp, signals_windows.cpp).
//
// The ending signals are SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1
// and SIGUSR2 on POSIX; on Windows, the console's Ctrl-C, Ctrl-Break and
// close. A signal that was ignored when the program started (nohup) stays
// ignored in every phase, and for pnpm. Otherwise:
// - at the start and between the phases (waiting for the main index's lock
//   included) it does what it did when the program started: it ends the
//   run by its default action;
// - while pnpm runs (CommandSignals) it is passed on to pnpm's process
//   group; once pnpm has exited, what is left of the group is ended, and
//   the run ends by the signal: runProgram reports it, and main alone ends
//   the process by it (endBy). Windows: the console gave the event to pnpm
//   too, and the run waits for pnpm's own end before it ends the same way;
// - while the temporary main index exists (guardTemporaryFile) it removes
//   that file, then ends the run by the signal;
// - while interruptions are held (InterruptionsHeld: an in-place write of
//   the main index, and the moments a temporary file is made, renamed or
//   removed) it waits, and acts once they are released.
#pragma once

#include <optional>
#ifndef _WIN32
#include <csignal>
#endif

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

// First thing in main: notes each ending signal's disposition at start, so
// that an ignored one stays ignored, and puts SIGCHLD back to its default,
// so that the wait for pnpm always sees its status (a process manager may
// have started us with SIGCHLD ignored, which would have the system reap
// pnpm itself). The phases note the dispositions themselves when main has
// not.
void prepareSignals();

// Ends the process by the signal, as its default action would have: the
// status shows the signal (POSIX), or STATUS_CONTROL_C_EXIT as for a
// Ctrl-C that nothing handled (Windows).
[[noreturn]] void endBy(EndingSignal signal);

// While one lives, pnpm runs: an ending signal is passed on to its process
// group, and so are a stop at the terminal (Ctrl-Z, SIGTSTP) and the
// continue (fg, SIGCONT), as a shell does for a job, so that the whole run
// stops and resumes together. Afterwards each signal acts as at start.
class CommandSignals {
  public:
    CommandSignals();
    CommandSignals(const CommandSignals&) = delete;
    CommandSignals& operator=(const CommandSignals&) = delete;
    ~CommandSignals();
    // The ending signal that came while pnpm ran, if one did.
    [[nodiscard]] static std::optional<EndingSignal> received();
};

#ifndef _WIN32
// While one lives, pnpm is being started: the signals that CommandSignals
// passes on are blocked, so that one that comes before pnpm's group is
// known waits for it instead of finding nothing to pass on to (pnpm may
// well signal us before posix_spawn returns). pnpm starts with the mask
// from before (`commandMask`).
class CommandStart {
  public:
    CommandStart();
    CommandStart(const CommandStart&) = delete;
    CommandStart& operator=(const CommandStart&) = delete;
    ~CommandStart();
    [[nodiscard]] const sigset_t& commandMask() const { return before_; }

  private:
    sigset_t before_{};
};

// What the POSIX process layer tells CommandSignals, during a
// CommandStart. pnpm was started as the leader of a process group of its
// own: signals go to that group from now on.
void commandStarted(int processGroup);
// pnpm has exited and is not yet reaped, so that its group's number cannot
// be taken by another process: after an ending signal, what is left of the
// group is ended now. Nothing is passed on afterwards.
void commandExited();
// The signals that pnpm must start with at their defaults: those that the
// program handles or ignores itself but that were not ignored at start.
// A signal ignored at start stays ignored across exec by itself.
bool startsAtDefaultInCommand(int signal);
#endif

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
