// The controlling terminal, handed to pnpm's process group while it runs
// and taken back afterwards, as a shell does for a foreground job
// (terminal_posix.cpp). The signal handlers use it too, to move the
// terminal with a stop and a continue (signals_posix.cpp): every function
// here but handTerminalTo may be called from a handler.
#pragma once

#include <optional>
#include <sys/types.h>
#include <termios.h>

namespace mkc {

// When this run's group has the terminal, gives it to `group` and returns
// true, with the modes it had in `modesBefore` where they could be read:
// a script that asks on /dev/tty then gets its answer, and Ctrl-C reaches
// its group directly. The terminal is looked for once, whatever the
// standard streams are: a script may open /dev/tty with all three
// redirected.
bool handTerminalTo(pid_t group, std::optional<termios>& modesBefore);

// The terminal is `group`'s now (false when there is none).
bool terminalIsWith(pid_t group);

// Gives the terminal to `group`. Called from the foreground group or
// where SIGTTOU is blocked (in a handler, or by takeTerminalBack): a group
// that is not in the foreground may set the terminal's then.
void giveTerminalTo(pid_t group);

// Back to this run's group, with SIGTTOU blocked, as a shell does: this
// run's group is not the foreground one while pnpm's has the terminal. The
// modes, when given, are set once the terminal is back, after what was
// written to it was sent.
void takeTerminalBack(const termios* modes);

} // namespace mkc
