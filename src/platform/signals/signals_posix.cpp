#include "platform/signals/command_group_posix.hpp"
#include "platform/signals/signals.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace mkc {
namespace {

// The signals whose default action ends a process and that can come from
// outside it: a closed terminal, Ctrl-C, Ctrl-\, `kill`, a wrapper's alarm
// or timeout, the two that scripts use, a CPU or file-size limit, the
// profiling timers, a power failure, I/O readiness, and every real-time
// signal (from SIGRTMIN, which leaves out those the C library keeps for
// itself). Each ends the run the same way; one that ended it by its default
// action instead could tear the main index or leave pnpm's group running.
// SIGKILL and SIGSTOP cannot be caught; the faults (SIGSEGV and the like)
// are the program's own. SIGXFSZ that the kernel sends for a write of ours
// past the file-size limit is not one: that write fails with EFBIG, which
// the file layer reports.
constexpr std::array fixedEndingSignals{
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGTERM,
    SIGALRM,
    SIGUSR1,
    SIGUSR2,
    SIGXCPU,
    SIGXFSZ,
    SIGVTALRM,
    SIGPROF,
#ifdef __linux__
    // Elsewhere (macOS) SIGIO is discarded by default, and there is no
    // SIGPWR or SIGSTKFLT.
    SIGIO,
    SIGPWR,
    SIGSTKFLT,
#endif
};

template <class Action> void forEachEndingSignal(Action action) {
    for (const int signal : fixedEndingSignals) {
        action(signal);
    }
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        action(signal);
    }
#endif
}

// What a handler touches: lock-free atomics and volatile sig_atomic_t only.
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// Which of the signals this program handles or ignores were ignored at
// start. Filled once by prepareSignals; read-only afterwards.
sigset_t ignoredAtStart;

sigset_t endingSet() {
    sigset_t set;
    sigemptyset(&set);
    forEachEndingSignal([&set](int signal) { sigaddset(&set, signal); });
    return set;
}

// --- The state that the handlers read ---

// Inside a CommandSignals: ending signals go to pnpm's group.
std::atomic<bool> commandRunning{false};
// pnpm's group, from its start until its leader has exited; 0 otherwise.
std::atomic<pid_t> commandGroup{0};
// The first ending signal that came while pnpm ran.
std::atomic<int> commandSignal{0};
// One that came before pnpm's group was known, for CommandGroup to pass on,
// and likewise a stop, which waits for the group so as to stop it too.
std::atomic<int> notYetPassedOn{0};
std::atomic<int> stopNotYetPassedOn{0};
// The controlling terminal, opened at the first command; -1 when there is
// none, -2 before it was looked for.
std::atomic<int> terminal{-2};

// Formed before the handler can run: it may only call unlinkat on it, in
// the directory that the file was made in, held open by its maker.
std::array<char, NAME_MAX + 1> guardedName{};
volatile std::sig_atomic_t guardedDirectory = -1;
volatile std::sig_atomic_t guarded = 0;

// --- What the handlers do; async-signal-safe calls only ---

// Puts the default action back and unblocks the signal, so that a raise
// of it acts before it returns; gives the earlier action and mask back.
void defaultAndUnblocked(int signal, struct sigaction* action, sigset_t* mask) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, action);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, mask);
}

// Ends the process by `signal`, from a handler (where every other signal
// is blocked) or not.
[[noreturn]] void endBySignal(int signal) {
    defaultAndUnblocked(signal, nullptr, nullptr);
    static_cast<void>(::raise(signal));
    ::_exit(128 + signal); // not reached: the default action of each ends
}

// A group stopped at the terminal (a script that reads /dev/tty without
// having it) would keep the signal pending for ever; SIGCONT lets it act,
// as bash's kill and timeout(1) do.
void passOn(pid_t group, int signal) {
    ::kill(-group, signal);
    ::kill(-group, SIGCONT);
}

bool terminalIsWith(pid_t group) {
    const int tty = terminal.load();
    return tty >= 0 && ::tcgetpgrp(tty) == group;
}

// Called where SIGTTOU is blocked (in a handler, or by the caller): a
// group that is not in the foreground may set the terminal's then.
void giveTerminalTo(pid_t group) {
    static_cast<void>(::tcsetpgrp(terminal.load(), group));
}

// Stops this process by `signal`, after taking the terminal back from
// pnpm's group, so that the shell finds it with its own group; continues
// where it was when continued.
void stopHere(int signal, pid_t group) {
    if (group > 0 && terminalIsWith(group)) {
        giveTerminalTo(::getpgrp());
    }
    if (signal == SIGSTOP) {
        static_cast<void>(::raise(SIGSTOP));
        return;
    }
    struct sigaction mine {};
    sigset_t before;
    defaultAndUnblocked(signal, &mine, &before);
    static_cast<void>(::raise(signal)); // stops here until SIGCONT
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(signal, &mine, nullptr);
}

// pnpm's group runs on: with the terminal, when this run has it.
void resumeCommand(pid_t group) {
    if (terminalIsWith(::getpgrp())) {
        giveTerminalTo(group);
    }
    ::kill(-group, SIGCONT);
}

pid_t runningGroup() {
    return commandRunning.load() ? commandGroup.load() : 0;
}

// A SIGXFSZ that this process's own write brought (the kernel sends it as
// from the writer) is not an ending one: the write fails with EFBIG.
bool broughtByOwnWrite(int signal, const siginfo_t* info) {
    return signal == SIGXFSZ && info != nullptr &&
           (info->si_pid == 0 || info->si_pid == ::getpid());
}

extern "C" void onEndingSignal(int signal, siginfo_t* info, void* /*context*/) {
    const int savedErrno = errno;
    if (broughtByOwnWrite(signal, info)) {
        errno = savedErrno;
        return;
    }
    if (commandRunning.load()) {
        int none = 0;
        commandSignal.compare_exchange_strong(none, signal);
        if (const pid_t group = commandGroup.load(); group > 0) {
            passOn(group, signal);
        } else {
            notYetPassedOn.store(signal);
        }
        errno = savedErrno;
        return;
    }
    if (guarded != 0) {
        ::unlinkat(guardedDirectory, guardedName.data(), 0);
    }
    endBySignal(signal);
}

// A Ctrl-Z that reached this process (its group has the terminal, or a
// `kill -TSTP`): pnpm's group stops with it.
extern "C" void onStop(int signal) {
    const int savedErrno = errno;
    if (commandRunning.load() && commandGroup.load() == 0) {
        stopNotYetPassedOn.store(signal);
        errno = savedErrno;
        return;
    }
    const pid_t group = runningGroup();
    if (group > 0) {
        ::kill(-group, signal);
    }
    stopHere(signal, group);
    if (group > 0) {
        resumeCommand(group);
    }
    errno = savedErrno;
}

extern "C" void onContinue(int /*signal*/) {
    const int savedErrno = errno;
    if (const pid_t group = runningGroup(); group > 0) {
        resumeCommand(group);
    }
    errno = savedErrno;
}

// A Ctrl-Z on a terminal that pnpm's group has reaches only that group:
// once pnpm is seen stopped, the terminal comes back, and the stop goes
// to this run's own group, which the shell started as its foreground job
// (with the npm launcher in it, say), as the Ctrl-Z would have without
// the handover. It reaches this process once this handler has returned.
// A stop for reading or writing the terminal while the group has it can
// only come from before the group was given it: it is continued.
extern "C" void onChildChange(int /*signal*/) {
    const int savedErrno = errno;
    const pid_t group = runningGroup();
    siginfo_t info{};
    if (group > 0 && ::waitid(P_PID, static_cast<id_t>(group), &info, WSTOPPED | WNOHANG) == 0 &&
        info.si_pid == group && terminalIsWith(group)) {
        const int stop = info.si_status;
        if (stop == SIGTTIN || stop == SIGTTOU) {
            resumeCommand(group);
        } else {
            giveTerminalTo(::getpgrp());
            ::kill(0, stop == SIGSTOP ? SIGSTOP : SIGTSTP);
        }
    }
    errno = savedErrno;
}

// --- Installed once ---

struct Disposition {
    int signal;
    void (*handler)(int); // null: ignored
    // Installed even where the signal was ignored at start.
    bool whateverItWas;
};

// Every other signal whose disposition this program sets.
constexpr std::array dispositions{
    Disposition{SIGTSTP, onStop, false},
    Disposition{SIGCONT, onContinue, false},
    Disposition{SIGCHLD, onChildChange, true},
    // A closed pipe then shows as EPIPE from write, which the console
    // ignores.
    Disposition{SIGPIPE, nullptr, false},
};

sigset_t setOfDispositions() {
    sigset_t set = endingSet();
    for (const Disposition& disposition : dispositions) {
        sigaddset(&set, disposition.signal);
    }
    return set;
}

// Sets the action, unless the signal was ignored at start and `keepIgnored`
// says it stays so; notes it in ignoredAtStart then.
void install(int signal, struct sigaction& action, bool keepIgnored) {
    action.sa_flags |= SA_RESTART;
    // Every other signal waits while a handler runs, so that no two of
    // them act on the same state at once.
    sigfillset(&action.sa_mask);
    struct sigaction previous {};
    if (::sigaction(signal, &action, &previous) != 0 || previous.sa_handler != SIG_IGN) {
        return;
    }
    sigaddset(&ignoredAtStart, signal);
    if (keepIgnored) {
        ::sigaction(signal, &previous, nullptr);
    }
}

// The controlling terminal, whatever the standard streams are: a script
// may open /dev/tty with all three redirected.
int controllingTerminal() {
    int tty = terminal.load();
    if (tty == -2) {
        tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        terminal.store(tty < 0 ? -1 : tty);
    }
    return tty;
}

// With SIGTTOU blocked, as a shell does: this run's group is not the
// foreground one while pnpm's has the terminal. The modes, when given, are
// set once the terminal is back, after what was written to it was sent.
void takeTerminalBack(const termios* modes) {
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

// --- Held ---

int holds = 0;
sigset_t maskBeforeHold;

} // namespace

// Each is set in one call that also returns what it was; one found ignored
// is put back. The signals wait meanwhile, so that one that comes between
// the two calls is discarded as it would have been, not handled.
void prepareSignals() {
    const sigset_t all = setOfDispositions();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &all, &before);
    sigemptyset(&ignoredAtStart);
    forEachEndingSignal([](int signal) {
        struct sigaction action {};
        action.sa_sigaction = onEndingSignal;
        action.sa_flags = SA_SIGINFO;
        install(signal, action, true);
    });
    for (const Disposition& disposition : dispositions) {
        struct sigaction action {};
        action.sa_handler = disposition.handler != nullptr ? disposition.handler : SIG_IGN;
        install(disposition.signal, action,
                !disposition.whateverItWas && disposition.handler != nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void endBy(EndingSignal signal) {
    endBySignal(signal.number);
}

CommandSignals::CommandSignals() {
    commandSignal.store(0);
    notYetPassedOn.store(0);
    stopNotYetPassedOn.store(0);
    commandGroup.store(0);
    commandRunning.store(true);
}

// A stop that waited for a group that never came (pnpm did not start)
// stops the run now.
CommandSignals::~CommandSignals() {
    commandGroup.store(0);
    commandRunning.store(false);
    if (const int stop = stopNotYetPassedOn.exchange(0); stop != 0) {
        static_cast<void>(::raise(stop));
    }
}

std::optional<EndingSignal> CommandSignals::received() {
    const int signal = commandSignal.load();
    return signal != 0 ? std::optional(EndingSignal{signal}) : std::nullopt;
}

// The terminal is handed over once pnpm runs, so a process of its group
// may already have tried to read or write it and stopped (SIGTTIN,
// SIGTTOU): pnpm's script forks its own children, whose stops this run is
// never told of. So the group is continued once it has the terminal; a
// process that had not stopped carries on as before, and one that had
// tries again, now in the foreground.
CommandGroup::CommandGroup(pid_t leader) : leader_(leader) {
    const int tty = controllingTerminal();
    if (tty >= 0 && ::tcgetpgrp(tty) == ::getpgrp()) {
        termios modes{};
        if (::tcgetattr(tty, &modes) == 0) {
            modesBefore_ = modes;
        }
        giveTerminalTo(leader);
        ::kill(-leader, SIGCONT);
    }
    commandGroup.store(leader);
    if (const int early = notYetPassedOn.exchange(0); early != 0) {
        passOn(leader, early);
    }
    if (const int stop = stopNotYetPassedOn.exchange(0); stop != 0) {
        static_cast<void>(::raise(stop)); // the handler now stops the group with us
    }
}

void CommandGroup::leaderExited(const siginfo_t* how) {
    const pid_t group = std::exchange(leader_, 0);
    if (group == 0) {
        return;
    }
    commandGroup.store(0);
    if (terminalIsWith(group)) {
        const bool killed =
            how != nullptr && (how->si_code == CLD_KILLED || how->si_code == CLD_DUMPED);
        if (killed && (how->si_status == SIGINT || how->si_status == SIGQUIT)) {
            int none = 0;
            commandSignal.compare_exchange_strong(none, how->si_status);
        }
        takeTerminalBack(killed && modesBefore_ ? &*modesBefore_ : nullptr);
    }
    if (commandSignal.load() != 0) {
        ::kill(-group, SIGKILL);
    }
}

bool startsAtDefaultInCommand(int signal) {
    const sigset_t set = setOfDispositions();
    return sigismember(&set, signal) == 1 && sigismember(&ignoredAtStart, signal) != 1;
}

InterruptionsHeld::InterruptionsHeld() {
    if (holds++ == 0) {
        const sigset_t ending = endingSet();
        ::sigprocmask(SIG_BLOCK, &ending, &maskBeforeHold);
    }
}

InterruptionsHeld::~InterruptionsHeld() {
    if (--holds == 0) {
        ::sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr);
    }
}

void guardTemporaryFile(int directory, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length >= guardedName.size()) {
        return; // longer than any name the system takes: it cannot exist
    }
    std::memcpy(guardedName.data(), name, length + 1);
    guardedDirectory = directory;
    guarded = 1;
}

void unguardTemporaryFile() {
    guarded = 0;
}

} // namespace mkc
