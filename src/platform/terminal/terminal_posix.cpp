/*
 * Moves the foreground of the controlling terminal between process groups and restores its modes.
 * handTerminalTo opens the descriptor and keeps it in one atomic; the other public functions only
 * load it, so they find no terminal until that call has been made.
 */
#include "platform/terminal/terminal_posix.hpp"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace mkc {
namespace {

// What a handler touches: a lock-free atomic only.
static_assert(std::atomic<int>::is_always_lock_free);

// The controlling terminal, opened at the first command; -1 when there is
// none, -2 before it was looked for.
std::atomic<int> terminal{-2};

int controllingTerminal() {
    int tty = terminal.load();
    if (tty == -2) {
        tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        terminal.store(tty < 0 ? -1 : tty);
    }
    return tty;
}

} // namespace

bool handTerminalTo(pid_t group, std::optional<termios>& modesBefore) {
    const int tty = controllingTerminal();
    if (tty < 0 || ::tcgetpgrp(tty) != ::getpgrp()) {
        return false;
    }
    termios modes{};
    if (::tcgetattr(tty, &modes) == 0) {
        // If tcgetattr fails, modesBefore keeps what it held and the terminal is still handed
        // over.
        modesBefore = modes;
    }
    giveTerminalTo(group);
    return true;
}

bool terminalIsWith(pid_t group) {
    const int tty = terminal.load();
    return tty >= 0 && ::tcgetpgrp(tty) == group;
}

void giveTerminalTo(pid_t group) {
    static_cast<void>(::tcsetpgrp(terminal.load(), group));
}

void takeTerminalBack(const termios* modes) {
    // tcsetpgrp from a background group raises SIGTTOU, whose default action stops that group, so
    // the block has to come first.
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &ttou, &before);
    giveTerminalTo(::getpgrp());
    if (modes != nullptr) {
        static_cast<void>(::tcsetattr(terminal.load(), TCSADRAIN, modes));
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

} // namespace mkc
