// What the POSIX process layer holds for the life of one child: pnpm's
// process group as the signal handlers see it (signals_posix.cpp). Only
// the POSIX process layer includes this.
#pragma once

#include <csignal>
#include <optional>
#include <sys/types.h>
#include <termios.h>
#include <utility>

namespace mkc {

// pnpm, started as the leader of a process group of its own, inside a
// CommandSignals. From its construction on, what CommandSignals passes on
// goes to that group. When this run's group is the terminal's foreground
// group, the terminal is the child's group's while it runs, as a shell
// gives it to a foreground job: a script that asks on /dev/tty gets its
// answer, Ctrl-C and Ctrl-\ reach pnpm's group directly, and Ctrl-Z, which
// stops that group, stops this run too (fg continues both). The terminal's
// modes are saved before it is handed over and, when pnpm ends by a signal
// (a script it ran was killed: pnpm then ends by the same signal), put back
// as a shell does for a job killed in the foreground: a script killed in
// `stty raw -echo` leaves no raw terminal behind.
class CommandGroup {
  public:
    CommandGroup() = default;
    explicit CommandGroup(pid_t leader);
    CommandGroup(CommandGroup&& other) noexcept
        : leader_(std::exchange(other.leader_, 0)),
          modesBefore_(std::exchange(other.modesBefore_, std::nullopt)) {}
    CommandGroup& operator=(CommandGroup&&) = delete;
    CommandGroup(const CommandGroup&) = delete;
    CommandGroup& operator=(const CommandGroup&) = delete;
    ~CommandGroup() { leaderExited(nullptr); }

    // pnpm has exited (`how`, as waitid with WNOWAIT saw it; null when the
    // wait failed) and is not yet reaped, so that its group's number cannot
    // be taken by another process. The terminal comes back to this run's
    // group; pnpm ended by the Ctrl-C or Ctrl-\ of a terminal it had ends
    // the run by the same signal, as a shell script ends when its child is
    // killed by SIGINT; and after an ending signal, what is left of the
    // group is ended now. Nothing is passed on afterwards. pnpm ended by a
    // signal with the terminal, the terminal gets its modes back.
    void leaderExited(const siginfo_t* how);

  private:
    pid_t leader_ = 0;
    std::optional<termios> modesBefore_; // when the terminal was handed over
};

// Whether pnpm must start with the signal at its default: one that the
// program handles or ignores itself but that was not ignored at start. A
// signal ignored at start stays ignored across exec by itself.
bool startsAtDefaultInCommand(int signal);

} // namespace mkc
