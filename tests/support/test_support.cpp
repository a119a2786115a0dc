#include "test_support.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

extern char** environ;

namespace testing_support {

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (fs::temp_directory_path() / "mkcomponent-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

fs::path utf8Path(const std::string& text) {
    return {text};
}

fs::path builtProgram(const char* path) {
    return {path};
}

namespace {

std::vector<std::string> childEnvironment(const ChildOptions& options) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        variables[text.substr(0, equals)] =
            equals == std::string::npos ? std::string() : text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

void startDispositions(const std::vector<int>& ignored) {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            std::signal(signal, SIG_DFL);
        }
    }
    for (const int signal : ignored) {
        std::signal(signal, SIG_IGN);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
}

#if defined(__linux__) && defined(__x86_64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__linux__) && defined(__aarch64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#endif

// A seccomp filter that fails each of the calls, and each of the ioctl
// requests, with its errno and lets every other call through; false where
// it cannot be installed.
bool failSystemCalls(const std::map<long, int>& calls, const std::map<unsigned long, int>& ioctls) {
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
    auto failWith = [](int error) -> sock_filter {
        return BPF_STMT(BPF_RET | BPF_K,
                        SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA));
    };
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const auto& [call, error] : calls) {
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        program.push_back(failWith(error));
    }
    if (!ioctls.empty()) {
        // The request's low 32 bits (the machine is little-endian), which
        // hold all of it.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0,
                                   static_cast<std::uint8_t>(2 * ioctls.size() + 1)));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])));
        for (const auto& [request, error] : ioctls) {
            program.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(request), 0, 1));
            program.push_back(failWith(error));
        }
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
    static_cast<void>(calls);
    static_cast<void>(ioctls);
    return false;
#endif
}

[[noreturn]] void execChild(const fs::path& program, const std::vector<std::string>& arguments,
                            const ChildOptions& options, int outFd, int errFd) {
    std::vector<std::string> environment = childEnvironment(options);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string programPath = program.string();
    std::vector<std::string> argumentCopies = arguments;
    std::vector<char*> argv{programPath.data()};
    for (std::string& argument : argumentCopies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const int nullInput = ::open("/dev/null", O_RDONLY);
    ::dup2(nullInput, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
        ::_exit(126);
    }
    if (options.ignoredSignals) {
        startDispositions(*options.ignoredSignals);
    }
    if ((!options.failingSystemCalls.empty() || !options.failingIoctls.empty()) &&
        !failSystemCalls(options.failingSystemCalls, options.failingIoctls)) {
        ::_exit(125);
    }
    ::execve(programPath.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

} // namespace

std::optional<std::string> failingSystemCallsUnavailable() {
#ifndef __linux__
    return "failing system calls are made with Linux's seccomp";
#else
    if (builtProgramsRunEmulated()) {
        return "the emulator makes the program's system calls its own way";
    }
    ChildOptions options;
    options.failingSystemCalls[SYS_getppid] = EPERM; // any call the shell need not make
    if (runChild("/bin/true", {}, options).exitCode != 0) {
        return "seccomp filters cannot be installed here";
    }
    return std::nullopt;
#endif
}

ChildRun runChild(const fs::path& program, const std::vector<std::string>& arguments,
                  const ChildOptions& options) {
    ScratchDirectory captures;
    const fs::path outPath = captures.path() / "stdout";
    const fs::path errPath = captures.path() / "stderr";
    int outFd = -1;
    int pipeEnds[2] = {-1, -1};
    if (options.standardOutputClosedPipe) {
        if (::pipe(pipeEnds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        ::close(pipeEnds[0]);
        outFd = pipeEnds[1];
    } else {
        const fs::path target = options.standardOutput.value_or(outPath);
        outFd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0) {
        throw std::runtime_error("cannot open capture files");
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        execChild(program, arguments, options, outFd, errFd);
    }
    ::close(outFd);
    ::close(errFd);
    if (options.whileRunning) {
        options.whileRunning(static_cast<int>(pid));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.endingSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (!options.standardOutput && !options.standardOutputClosedPipe) {
        run.out = readBytes(outPath);
    }
    run.err = readBytes(errPath);
    return run;
}

bool holdsUnnamedFileIn(int pid, const fs::path& directory) {
    const std::string unnamed = fs::weakly_canonical(directory).string() + "/#";
    std::error_code error;
    try { // the process may end while its descriptors are listed
        for (const auto& entry :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string target = fs::read_symlink(entry.path(), error).string();
            if (!error && target.starts_with(unnamed) && target.ends_with(" (deleted)")) {
                return true;
            }
        }
    } catch (const fs::filesystem_error&) {
        return false;
    }
    return false;
}

} // namespace testing_support
