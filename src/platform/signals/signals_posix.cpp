#include "platform/signals/command_group_posix.hpp"
#include "platform/signals/signals.hpp"
#include "platform/terminal/terminal_posix.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace mkc {
namespace {

// What this program does with a signal that it handles or ignores.
enum class Role {
    // Ends the run, after what the phase asks (signals.hpp).
    ending,
    // A stop at the terminal and the continue, shared with pnpm's group.
    stop,
    resume,
    // Notes pnpm's stop at a terminal it has (onChildChange).
    childChange,
    ignored,
};

struct Disposition {
    int signal;
    Role role;
};

// Every signal whose disposition this program sets, with what it does;
// and after these every real-time signal, each an ending one
// (forEachDisposition).
//
// The ending signals are those whose default action ends a process and
// that can come from outside it: a closed terminal, Ctrl-C, Ctrl-\, `kill`,
// a wrapper's alarm or timeout, the two that scripts use, a CPU or
// file-size limit, the profiling timers, a power failure, I/O readiness,
// and every real-time signal (from SIGRTMIN, which leaves out those the C
// library keeps for itself). Each ends the run the same way; one that ended
// it by its default action instead could tear the main index or leave
// pnpm's group running. SIGKILL and SIGSTOP cannot be caught; the faults
// (SIGSEGV and the like) are the program's own. SIGXFSZ that the kernel
// sends for a write of ours past the file-size limit is not one: that
// write fails with EFBIG, which the file layer reports.
constexpr std::array dispositions{
    Disposition{SIGHUP, Role::ending},
    Disposition{SIGINT, Role::ending},
    Disposition{SIGQUIT, Role::ending},
    Disposition{SIGTERM, Role::ending},
    Disposition{SIGALRM, Role::ending},
    Disposition{SIGUSR1, Role::ending},
    Disposition{SIGUSR2, Role::ending},
    Disposition{SIGXCPU, Role::ending},
    Disposition{SIGXFSZ, Role::ending},
    Disposition{SIGVTALRM, Role::ending},
    Disposition{SIGPROF, Role::ending},
#ifdef __linux__
    // Elsewhere (macOS) SIGIO is discarded by default, and there is no
    // SIGPWR or SIGSTKFLT.
    Disposition{SIGIO, Role::ending},
    Disposition{SIGPWR, Role::ending},
    Disposition{SIGSTKFLT, Role::ending},
#endif
    Disposition{SIGTSTP, Role::stop},
    Disposition{SIGCONT, Role::resume},
    Disposition{SIGCHLD, Role::childChange},
    // A closed pipe then shows as EPIPE from write, which the console
    // ignores.
    Disposition{SIGPIPE, Role::ignored},
};

template <class Action> void forEachDisposition(Action action) {
    for (const Disposition& disposition : dispositions) {
        action(disposition);
    }
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        action(Disposition{signal, Role::ending});
    }
#endif
}

// What a handler touches: lock-free atomics and volatile sig_atomic_t only.
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// Which of the signals this program handles or ignores were ignored at
// start. Filled once by prepareSignals; read-only afterwards.
sigset_t ignoredAtStart;

// The signals of the table, or its ending ones alone.
sigset_t setOf(bool endingOnly) {
    sigset_t set;
    sigemptyset(&set);
    forEachDisposition([&set, endingOnly](const Disposition& disposition) {
        if (!endingOnly || disposition.role == Role::ending) {
            sigaddset(&set, disposition.signal);
        }
    });
    return set;
}

sigset_t endingSet() {
    return setOf(true);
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

sigset_t setOfDispositions() {
    return setOf(false);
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

// The action of each role: the handlers' own, and the sigaction they are
// installed with. A signal ignored at start stays so, but SIGCHLD, whose
// handler is what lets the wait for pnpm see its status; an ignored one
// is set to SIG_IGN again whatever it was.
void install(const Disposition& disposition) {
    struct sigaction action {};
    bool keepIgnored = true;
    switch (disposition.role) {
    case Role::ending:
        action.sa_sigaction = onEndingSignal;
        action.sa_flags = SA_SIGINFO;
        break;
    case Role::stop:
        action.sa_handler = onStop;
        break;
    case Role::resume:
        action.sa_handler = onContinue;
        break;
    case Role::childChange:
        action.sa_handler = onChildChange;
        keepIgnored = false;
        break;
    case Role::ignored:
        action.sa_handler = SIG_IGN;
        keepIgnored = false;
        break;
    }
    install(disposition.signal, action, keepIgnored);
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
    forEachDisposition([](const Disposition& disposition) { install(disposition); });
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
    if (handTerminalTo(leader, modesBefore_)) {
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
