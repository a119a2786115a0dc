#include "platform/signals/signals.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace mkc {
namespace {

// The signals whose default action ends a process and that a user, a
// terminal or a task runner sends to end one: a closed terminal, Ctrl-C,
// Ctrl-\, `kill`, an alarm that a wrapper set as a timeout, and the two
// that scripts use. SIGKILL and SIGSTOP cannot be caught; the faults
// (SIGSEGV and the like) are the program's own.
constexpr std::array endingSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2};

// Signals that a handler may only touch through lock-free atomics and
// volatile sig_atomic_t.
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The signals handled or ignored by this program at some point, whose
// dispositions at start are noted: the ending ones, the job-control pair
// passed on to pnpm, SIGPIPE and SIGXFSZ (which the console layer ignores,
// so that a write fails instead of ending the run) and SIGCHLD.
constexpr std::array notedSignals{SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGTSTP, SIGCONT, SIGPIPE, SIGXFSZ, SIGCHLD};

// Which of them were ignored at start. Filled once, before any handler of
// ours is installed; read-only afterwards.
sigset_t ignoredAtStart;
bool startNoted = false;

void noteStart() {
    if (startNoted) {
        return;
    }
    startNoted = true;
    sigemptyset(&ignoredAtStart);
    for (const int signal : notedSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            sigaddset(&ignoredAtStart, signal);
        }
    }
}

bool ignoredWhenStarted(int signal) {
    noteStart();
    return sigismember(&ignoredAtStart, signal) == 1;
}

sigset_t endingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : endingSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

// Handlers for some signals, each installed only where the signal was not
// ignored at start, with the earlier disposition given back on restore.
class Handlers {
  public:
    template <std::size_t count>
    void install(const std::array<int, count>& signals, void (*handler)(int), int flags) {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        // Every other signal waits while a handler runs, so that no two of
        // them act on the same state at once.
        sigfillset(&action.sa_mask);
        for (const int signal : signals) {
            if (ignoredWhenStarted(signal) || size_ == saved_.size()) {
                continue;
            }
            Saved& saved = saved_[size_];
            if (::sigaction(signal, &action, &saved.previous) == 0) {
                saved.signal = signal;
                ++size_;
            }
        }
    }
    void restore() {
        for (; size_ > 0; --size_) {
            const Saved& saved = saved_[size_ - 1];
            ::sigaction(saved.signal, &saved.previous, nullptr);
        }
    }

  private:
    struct Saved {
        int signal = 0;
        struct sigaction previous {};
    };
    std::array<Saved, notedSignals.size()> saved_{};
    std::size_t size_ = 0;
};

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

// --- While pnpm runs ---

constinit Handlers commandHandlers;
std::atomic<pid_t> commandGroup{0};
std::atomic<int> commandSignal{0};

extern "C" void passOnToCommand(int signal) {
    const int savedErrno = errno;
    int none = 0;
    commandSignal.compare_exchange_strong(none, signal);
    if (const pid_t group = commandGroup.load(); group > 0) {
        ::kill(-group, signal);
    }
    errno = savedErrno;
}

// Ctrl-Z reaches only our process group, the terminal's foreground one:
// pnpm's group is stopped with it, then this process by the default
// action. Once continued, the group is too, and the handler is back.
extern "C" void stopWithCommand(int signal) {
    const int savedErrno = errno;
    const pid_t group = commandGroup.load();
    if (group > 0) {
        ::kill(-group, signal);
    }
    struct sigaction mine {};
    sigset_t before;
    defaultAndUnblocked(signal, &mine, &before);
    static_cast<void>(::raise(signal)); // stops here until SIGCONT
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(signal, &mine, nullptr);
    if (group > 0) {
        ::kill(-group, SIGCONT);
    }
    errno = savedErrno;
}

extern "C" void continueCommand(int /*signal*/) {
    const int savedErrno = errno;
    if (const pid_t group = commandGroup.load(); group > 0) {
        ::kill(-group, SIGCONT);
    }
    errno = savedErrno;
}

// --- While the temporary main index exists ---

constinit Handlers guardHandlers;
// Formed before the handler can run: it may only call unlinkat on it, in
// the directory that the file was made in, held open by its maker.
std::array<char, NAME_MAX + 1> guardedName{};
volatile std::sig_atomic_t guardedDirectory = -1;
volatile std::sig_atomic_t guarded = 0;

extern "C" void removeAndEndBy(int signal) {
    if (guarded != 0) {
        ::unlinkat(guardedDirectory, guardedName.data(), 0);
    }
    endBySignal(signal);
}

// --- Held ---

int holds = 0;
sigset_t maskBeforeHold;

} // namespace

void prepareSignals() {
    noteStart();
    if (ignoredWhenStarted(SIGCHLD)) {
        static_cast<void>(std::signal(SIGCHLD, SIG_DFL));
    }
}

void endBy(EndingSignal signal) {
    endBySignal(signal.number);
}

CommandSignals::CommandSignals() {
    commandSignal.store(0);
    commandGroup.store(0);
    commandHandlers.install(endingSignals, passOnToCommand, SA_RESTART);
    commandHandlers.install(std::array{SIGTSTP}, stopWithCommand, SA_RESTART);
    commandHandlers.install(std::array{SIGCONT}, continueCommand, SA_RESTART);
}

CommandSignals::~CommandSignals() {
    commandGroup.store(0);
    commandHandlers.restore();
}

std::optional<EndingSignal> CommandSignals::received() {
    const int signal = commandSignal.load();
    return signal != 0 ? std::optional(EndingSignal{signal}) : std::nullopt;
}

CommandStart::CommandStart() {
    sigset_t passedOn = endingSet();
    sigaddset(&passedOn, SIGTSTP);
    sigaddset(&passedOn, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &passedOn, &before_);
}

CommandStart::~CommandStart() {
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void commandStarted(int processGroup) {
    commandGroup.store(processGroup);
    // One that came before the start began found no group to pass it on to.
    if (const int early = commandSignal.load(); early != 0) {
        ::kill(-processGroup, early);
    }
}

// Blocked meanwhile, so that a signal either reaches the group through the
// handler or finds it already ended here.
void commandExited() {
    const sigset_t ending = endingSet();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    const pid_t group = commandGroup.exchange(0);
    if (group > 0 && commandSignal.load() != 0) {
        ::kill(-group, SIGKILL);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool startsAtDefaultInCommand(int signal) {
    for (const int noted : notedSignals) {
        if (noted == signal) {
            return !ignoredWhenStarted(signal);
        }
    }
    return false;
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
    guardHandlers.install(endingSignals, removeAndEndBy, 0);
}

void unguardTemporaryFile() {
    if (guarded == 0) {
        return;
    }
    guarded = 0;
    guardHandlers.restore();
}

} // namespace mkc
