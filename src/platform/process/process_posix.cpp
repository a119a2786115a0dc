#include "platform/byte_io.hpp"
#include "platform/posix_descriptor.hpp"
#include "platform/process/exit_watch.hpp"
#include "platform/process/process.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared by <unistd.h> only with _GNU_SOURCE on some C libraries.
extern char** environ; // NOLINT(readability-redundant-declaration)

namespace mkc {
namespace {

// 0 when `path` is a regular file that this process may execute, else the
// reason. The system decides, as it will for the exec: mode bits alone do
// not tell (the owner, ACLs, a noexec mount). A directory may pass the
// system's check and is still no program.
int executableFileError(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return errno;
    }
    if (!S_ISREG(status.st_mode)) {
        return EACCES;
    }
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// The signals that end a run from outside: a task runner's timeout, `kill`,
// a closed terminal. While a child runs they are passed on to it, so that
// it never outlives us; the run then ends by the same signal. A handler
// may only touch lock-free atomics, hence these two.
constexpr std::array endingSignals{SIGINT, SIGTERM, SIGHUP};
std::atomic<pid_t> runningChild{0};
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void passOnToChild(int signal) {
    const int savedErrno = errno;
    receivedSignal.store(signal);
    if (const pid_t child = runningChild.load(); child > 0) {
        ::kill(child, signal);
    }
    errno = savedErrno;
}

// Our handlers for the ending signals, from before the child starts until
// it has been waited for; the earlier dispositions come back afterwards. A
// signal that was ignored when we started (nohup) stays ignored, for the
// child too.
class ForwardedSignals {
  public:
    ForwardedSignals() {
        receivedSignal.store(0);
        sigemptyset(&handled_);
        struct sigaction forward {};
        forward.sa_handler = passOnToChild;
        forward.sa_flags = SA_RESTART;
        sigemptyset(&forward.sa_mask);
        for (std::size_t i = 0; i < endingSignals.size(); ++i) {
            struct sigaction& previous = previous_[i];
            if (::sigaction(endingSignals[i], &forward, &previous) != 0) {
                continue;
            }
            if (previous.sa_handler == SIG_IGN) {
                ::sigaction(endingSignals[i], &previous, nullptr);
                continue;
            }
            sigaddset(&handled_, endingSignals[i]);
        }
    }
    ForwardedSignals(const ForwardedSignals&) = delete;
    ForwardedSignals& operator=(const ForwardedSignals&) = delete;
    ~ForwardedSignals() {
        for (std::size_t i = 0; i < endingSignals.size(); ++i) {
            if (sigismember(&handled_, endingSignals[i]) == 1) {
                ::sigaction(endingSignals[i], &previous_[i], nullptr);
            }
        }
    }
    // The child gets these back at their defaults.
    [[nodiscard]] const sigset_t& handled() const { return handled_; }

  private:
    std::array<struct sigaction, endingSignals.size()> previous_{};
    sigset_t handled_{};
};

// Owns the spawn attribute objects for the duration of one start.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// Standard input from /dev/null, both output streams into the pipe, and
// signals we ignore (SIGPIPE, SIGXFSZ) or handle back to their defaults.
// Every other descriptor of ours is close-on-exec.
int prepareSpawn(SpawnSetup& setup, int pipeWriteEnd, const sigset_t& handled) {
    int error =
        ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0) {
        error = ::posix_spawn_file_actions_adddup2(setup.actions(), pipeWriteEnd, STDOUT_FILENO);
    }
    if (error == 0) {
        error = ::posix_spawn_file_actions_adddup2(setup.actions(), pipeWriteEnd, STDERR_FILENO);
    }
    sigset_t defaults = handled;
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    if (error == 0) {
        error = ::posix_spawnattr_setsigdefault(setup.attributes(), &defaults);
    }
    if (error == 0) {
        error = ::posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGDEF);
    }
    return error;
}

// Both ends close-on-exec, so the only copy of the write end a child gets
// is the one dup2'ed onto its standard output and standard error.
int makePipe(std::array<int, 2>& ends) {
#ifdef __APPLE__
    if (::pipe(ends.data()) != 0) {
        return -1;
    }
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return 0;
#else
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return -1;
    }
#ifdef F_SETPIPE_SZ
    // A larger pipe lets a child that prints a lot write on while we copy,
    // with a sixteenth of the wake-ups; where the system refuses, the
    // default pipe does as well, only slower.
    constexpr int largePipe = 1024 * 1024;
    static_cast<void>(::fcntl(ends[1], F_SETPIPE_SZ, largePipe));
#endif
    return 0;
#endif
}

std::optional<std::string> failureOf(int status) {
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        return code == 0 ? std::nullopt
                         : std::optional(exitStatusText(static_cast<std::uint32_t>(code)));
    }
    if (WIFSIGNALED(status)) {
        const char* description = ::strsignal(WTERMSIG(status));
        return std::string("signal: ") + (description != nullptr ? description : "unknown");
    }
    return exitStatusText(static_cast<std::uint32_t>(status));
}

// What the child left in the pipe when it exited, and only that much: a
// descendant that goes on writing must not keep us. Reads of what the pipe
// is known to hold never block; where it cannot tell, the pipe is made
// non-blocking and read until it is empty.
Result<void> drainPipe(int readEnd, ReadBuffer& output, std::string_view what) {
    int pending = 0;
    const bool counted = ::ioctl(readEnd, FIONREAD, &pending) == 0;
    if (!counted) {
        const int flags = ::fcntl(readEnd, F_GETFL);
        if (flags < 0 || ::fcntl(readEnd, F_SETFL, flags | O_NONBLOCK) != 0) {
            return failAt("read", what, errnoReason(errno));
        }
    }
    const std::uint64_t end = output.total() + static_cast<std::uint64_t>(pending);
    while (!counted || output.total() < end) {
        auto progress = readSome(readEnd, output, what);
        if (!progress) {
            return std::unexpected(progress.error());
        }
        if (*progress != ReadProgress::data) {
            return {};
        }
    }
    return {};
}

// Reads the child's output until the child has exited and what it wrote is
// read, or until every writer has closed the pipe, whichever comes first.
// `exited` tells whether the exit was seen.
Result<void> readUntilExit(int readEnd, pid_t child, ReadBuffer& output, std::string_view what,
                           bool& exited) {
    ExitWatch watch(readEnd, child);
    for (;;) {
        ChildEvents events;
        if (watch.wait(events) != 0) {
            if (errno == EINTR) {
                continue;
            }
            return failAt("read", what, errnoReason(errno));
        }
        exited = events.exited;
        if (events.outputReady) {
            auto progress = readSome(readEnd, output, what);
            if (!progress) {
                return std::unexpected(progress.error());
            }
            if (*progress == ReadProgress::endOfData) {
                return {};
            }
        }
        if (exited) {
            return drainPipe(readEnd, output, what);
        }
    }
}

// Waits for the child to end, passing on ending signals until it has; the
// handler stops knowing its pid before it is reaped, so a signal can never
// reach a process that took the pid over. 0 with its status, or -1 with
// errno.
int waitForChild(pid_t child, bool exited, int& status) {
    siginfo_t info{};
    while (!exited && ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    runningChild.store(0);
    pid_t waited = 0;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited < 0 ? -1 : 0;
}

Result<ChildResult> startAndCapture(const std::string& path, std::string_view name,
                                    std::span<const std::string> arguments,
                                    const sigset_t& handledSignals) {
    std::array<int, 2> ends{-1, -1};
    if (makePipe(ends) != 0) {
        return startError(path, errnoReason(errno));
    }
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    SpawnSetup setup;
    if (const int error = prepareSpawn(setup, writeEnd.get(), handledSignals); error != 0) {
        return startError(path, errnoReason(error));
    }

    const std::string programName(name);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(programName.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawnError = ::posix_spawn(&child, path.c_str(), setup.actions(), setup.attributes(),
                                         argv.data(), environ);
    // Our copy goes at once, so the pipe ends when the child's last writer
    // closes it.
    writeEnd.reset();
    if (spawnError != 0) {
        return startError(path, errnoReason(spawnError));
    }
    runningChild.store(child);
    // A signal that came during the start found no child to pass it on to.
    if (const int early = receivedSignal.load(); early != 0) {
        ::kill(child, early);
    }

    // A failed read still waits for the child, then reports why its output
    // is incomplete. Closing our end first means that a child still writing
    // gets EPIPE rather than blocking; so does any descendant that writes
    // after the child has gone.
    ReadBuffer output{.bytes = {}, .limit = outputLimit};
    bool exited = false;
    auto read = readUntilExit(readEnd.get(), child, output, "output of " + path, exited);
    readEnd.reset();
    int status = 0;
    if (waitForChild(child, exited, status) != 0) {
        return startError(path, errnoReason(errno));
    }
    if (!read) {
        return std::unexpected(read.error());
    }
    return ChildResult{.output = std::move(output.bytes),
                       .failure = failureOf(status),
                       .outputCutShort = output.cutShort(),
                       .interruptedBy = std::nullopt};
}

} // namespace

Result<std::string> findProgram(std::string_view name, std::optional<std::string_view> searchPath) {
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (const int error = executableFileError(path); error != 0) {
            return execError(name, errnoReason(error));
        }
        return path;
    }
    std::string_view rest = searchPath.value_or("");
    bool more = searchPath.has_value();
    while (more) {
        const std::size_t colon = rest.find(':');
        std::string_view directory = rest.substr(0, colon);
        more = colon != std::string_view::npos;
        rest = more ? rest.substr(colon + 1) : std::string_view{};
        if (directory.empty()) {
            directory = ".";
        }
        std::string candidate(directory);
        candidate.append("/").append(name);
        if (executableFileError(candidate) != 0) {
            continue;
        }
        if (candidate.front() != '/') {
            return execError(name, "cannot run executable found relative to current directory");
        }
        return candidate;
    }
    return execError(name, "executable file not found in $PATH");
}

Result<std::string> findProgram(std::string_view name) {
    const char* path = std::getenv("PATH");
    return findProgram(name,
                       path != nullptr ? std::optional<std::string_view>(path) : std::nullopt);
}

Result<ChildResult> runProgram(const std::string& path, std::string_view name,
                               std::span<const std::string> arguments) {
    Result<ChildResult> result = [&] {
        const ForwardedSignals forwarded;
        return startAndCapture(path, name, arguments, forwarded.handled());
    }();
    // Asked to end while the child ran: it has ended too, and what it
    // printed no longer matters.
    if (const int signal = receivedSignal.load(); signal != 0) {
        return ChildResult{.output = {},
                           .failure = std::nullopt,
                           .outputCutShort = false,
                           .interruptedBy = signal};
    }
    return result;
}

int endBySignal(int signal) {
    static_cast<void>(std::signal(signal, SIG_DFL));
    static_cast<void>(std::raise(signal));
    return 128 + signal;
}

} // namespace mkc
