#include "platform/byte_io.hpp"
#include "platform/posix_descriptor.hpp"
#include "platform/process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared by <unistd.h> only with _GNU_SOURCE on some C libraries.
extern char** environ; // NOLINT(readability-redundant-declaration)

namespace mkc {
namespace {

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & 0111) != 0;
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

// Standard input from /dev/null, both output streams into the pipe, and
// signals we ignore (SIGPIPE, SIGXFSZ) back to their defaults. Every other
// descriptor of ours is close-on-exec.
int prepareSpawn(SpawnSetup& setup, int pipeWriteEnd) {
    int error =
        ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0) {
        error = ::posix_spawn_file_actions_adddup2(setup.actions(), pipeWriteEnd, STDOUT_FILENO);
    }
    if (error == 0) {
        error = ::posix_spawn_file_actions_adddup2(setup.actions(), pipeWriteEnd, STDERR_FILENO);
    }
    sigset_t defaults;
    sigemptyset(&defaults);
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
    return ::pipe2(ends.data(), O_CLOEXEC);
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

} // namespace

Result<std::string> findProgram(std::string_view name, std::optional<std::string_view> searchPath) {
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (!isExecutableFile(path)) {
            return execError(name, errnoReason(errno != 0 ? errno : EACCES));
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
        if (!isExecutableFile(candidate)) {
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

    // Reads until every writer (the child and anything it started) has
    // closed the pipe. A failed read still waits for the child, then
    // reports why its output is incomplete.
    ChildResult result;
    auto read = readToEnd(readEnd.get(), result.output, 0, "output of " + path);
    readEnd.reset();

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return startError(path, errnoReason(errno));
        }
    }
    if (!read) {
        return std::unexpected(read.error());
    }
    result.failure = failureOf(status);
    return result;
}

} // namespace mkc
