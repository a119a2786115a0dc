#include "platform/byte_io.hpp"
#include "platform/posix_descriptor.hpp"
#include "platform/process/child_process.hpp"
#include "platform/process/exit_queue_macos.hpp"
#include "platform/process/process.hpp"
#include "platform/retry.hpp"
#include "platform/signals/command_group_posix.hpp"
#include "platform/signals/signals.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/syscall.h>
#endif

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

// The signals that pnpm must start with at their defaults: those that
// this program ignores itself (SIGPIPE) or handles, unless they
// were ignored when it started.
sigset_t commandDefaults() {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (startsAtDefaultInCommand(signal)) {
            sigaddset(&defaults, signal);
        }
    }
    return defaults;
}

// Standard input from /dev/null, both output streams into the pipe, the
// dispositions of our start, and a process group of its own, so that
// everything pnpm starts can be signalled together. Every other
// descriptor of ours is close-on-exec; the signal mask is the one we were
// started with, which nothing has changed at this point.
int prepareSpawn(SpawnSetup& setup, int pipeWriteEnd) {
    int error =
        ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0) {
        error = ::posix_spawn_file_actions_adddup2(setup.actions(), pipeWriteEnd, STDOUT_FILENO);
    }
    if (error == 0) {
        error = ::posix_spawn_file_actions_adddup2(setup.actions(), pipeWriteEnd, STDERR_FILENO);
    }
    const sigset_t defaults = commandDefaults();
    if (error == 0) {
        error = ::posix_spawnattr_setsigdefault(setup.attributes(), &defaults);
    }
    if (error == 0) {
        error = ::posix_spawnattr_setpgroup(setup.attributes(), 0);
    }
    if (error == 0) {
        error = ::posix_spawnattr_setflags(setup.attributes(),
                                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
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

// A descriptor that becomes readable when the child exits, where the
// kernel has them (Linux 5.3 and later); on macOS a kqueue that also
// watches the pipe; -1 elsewhere.
int exitNoticeOf([[maybe_unused]] pid_t child, [[maybe_unused]] int output) {
#if defined(__APPLE__)
    return openExitQueue(child, output);
#elif defined(__linux__) && defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
#else
    return -1;
#endif
}

// Whether the child has exited, leaving it to be waited for.
bool hasExited(pid_t child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
}

std::vector<char*> argumentVector(const std::string& programName,
                                  std::span<const std::string> arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(programName.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// The directories of a PATH value by the POSIX rule (XBD 8.3): split on
// ":", and an empty entry (leading, trailing or doubled ":") names the
// current directory.
std::vector<std::string> searchPathEntries(std::string_view path) {
    std::vector<std::string> entries;
    for (;;) {
        const std::size_t colon = path.find(':');
        const std::string_view entry = path.substr(0, colon);
        entries.emplace_back(entry.empty() ? "." : entry);
        if (colon == std::string_view::npos) {
            return entries;
        }
        path.remove_prefix(colon + 1);
    }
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
    if (!searchPath) {
        return execError(name, "executable file not found in $PATH");
    }
    for (const std::string& directory : searchPathEntries(*searchPath)) {
        std::string candidate = directory + "/" + std::string(name);
        if (executableFileError(candidate) != 0) {
            continue;
        }
        // A hit through an empty or relative entry would run whatever the
        // current directory holds: refused, as Go's os/exec does since Go
        // 1.19 (exec.ErrDot), with its text.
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

Result<StartedChild> startChild(const std::string& path, std::string_view name,
                                std::span<const std::string> arguments) {
    std::array<int, 2> ends{-1, -1};
    if (makePipe(ends) != 0) {
        return startError(path, errnoReason(errno));
    }
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    SpawnSetup setup;
    if (const int error = prepareSpawn(setup, writeEnd.get()); error != 0) {
        return startError(path, errnoReason(error));
    }
    const std::string programName(name);
    const std::vector<char*> argv = argumentVector(programName, arguments);
    // A signal that came while pnpm was made ready ends the run before
    // pnpm starts: passed on once pnpm exists, it could come after a quick
    // pnpm had done all its work. runProgram reports the signal, not this.
    if (CommandSignals::received()) {
        return startError(path, "interrupted before it started");
    }
    pid_t child = 0;
    const int spawnError = ::posix_spawn(&child, path.c_str(), setup.actions(), setup.attributes(),
                                         argv.data(), environ);
    // Our copy goes at once, so the pipe ends when the child's last writer
    // closes it.
    writeEnd.reset();
    if (spawnError != 0) {
        return startError(path, errnoReason(spawnError));
    }
    CommandGroup group(child);
    FileDescriptor exitNotice(exitNoticeOf(child, readEnd.get()));
    return StartedChild{.id = child,
                        .exitNotice = std::move(exitNotice),
                        .output = std::move(readEnd),
                        .group = std::move(group)};
}

// Without an exit notice, a short poll timeout lets the exit be seen.
Result<ChildEvent> awaitOutputOrExit(StartedChild& child, std::string_view what) {
    constexpr int exitCheckMilliseconds = 50;
    const bool notified = child.exitNotice.valid();
#ifdef __APPLE__
    if (notified) {
        return awaitOnExitQueue(child.exitNotice.get(), what);
    }
#endif
    std::array<pollfd, 2> watched{pollfd{child.output.get(), POLLIN, 0},
                                  pollfd{child.exitNotice.get(), POLLIN, 0}};
    for (;;) {
        if (retryAfterSignal(-1, ::poll, watched.data(), nfds_t{notified ? 2U : 1U},
                             notified ? -1 : exitCheckMilliseconds) < 0) {
            return failAt("read", what, errnoReason(errno));
        }
        if (notified ? watched[1].revents != 0 : hasExited(child.id)) {
            return ChildEvent::exited;
        }
        if (watched[0].revents != 0) {
            return ChildEvent::outputReady;
        }
    }
}

// FIONREAD counts a pipe's bytes on Linux, macOS and the BSDs; where it
// fails, reads that find the pipe empty must not block instead.
Result<std::optional<std::uint64_t>> bytesWaiting(StartedChild& child, std::string_view what) {
    const int readEnd = child.output.get();
    int pending = 0;
    if (::ioctl(readEnd, FIONREAD, &pending) == 0) {
        return static_cast<std::uint64_t>(pending);
    }
    const int flags = ::fcntl(readEnd, F_GETFL);
    if (flags < 0 || ::fcntl(readEnd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return failAt("read", what, errnoReason(errno));
    }
    return std::nullopt;
}

// waitid with WNOWAIT waits for the exit and leaves the zombie in place:
// until it is reaped, its pid, which is its process group's number, cannot
// be taken by another process, so a signal passed on until then can never
// reach a stranger.
Result<std::optional<std::string>> waitForExit(StartedChild& child, std::string_view path) {
    siginfo_t info{};
    const int waitedFor = retryAfterSignal(-1, ::waitid, P_PID, static_cast<id_t>(child.id), &info,
                                           WEXITED | WNOWAIT);
    child.group.leaderExited(waitedFor == 0 ? &info : nullptr);
    int status = 0;
    if (retryAfterSignal(-1, ::waitpid, child.id, &status, 0) < 0) {
        return startError(path, errnoReason(errno));
    }
    return failureOf(status);
}

} // namespace mkc
