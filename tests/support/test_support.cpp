#include "test_support.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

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
    ::execve(programPath.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

} // namespace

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

} // namespace testing_support
