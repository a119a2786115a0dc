/*
 * Runs a program as a child for a test, with its streams in files and, on request, with faults,
 * signals or a kill at an exact system call. runChild opens the files and forks; execChild
 * prepares the child and replaces it with the program; the parent then waits, plainly or through
 * waitTraced with one of three callbacks. Filter and tracer work as a pair: filterSystemCalls
 * marks a call for the tracer, and waitTraced receives the stop and asks its callback what to do.
 * The order of steps in execChild matters, since some need rights or calls that a later step takes
 * away. Other helpers read a process's state from /proc.
 */
#include "test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#endif

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace testing_support {

ScratchDirectory::ScratchDirectory() : ScratchDirectory(fs::temp_directory_path()) {}

ScratchDirectory::ScratchDirectory(const fs::path& parent) {
    std::string pattern = (parent / "mkcomponent-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs the string's own writable
    // buffer, and `pattern` holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // A test may have taken its own rights from the directory, and without them its entries could
    // be neither listed nor removed. Only the top directory is restored. Errors are dropped
    // because a destructor must not throw.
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

// The map keeps one entry for each name, so a variable set in the options replaces the inherited
// one instead of standing beside it. The result is sorted by name.
std::vector<std::string> childEnvironment(const ChildOptions& options) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        // An entry without '=' gives npos: the whole text becomes the name and the value is empty,
        // so "NAME" reaches the child as "NAME=".
        variables[text.substr(0, equals)] =
            equals == std::string::npos ? std::string() : text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            // A name that was not inherited is no error here: erase then does nothing.
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// Ignored signals and the signal mask both survive an exec, so what the test process inherited
// would reach the program unless it is reset here, in the child.
void startDispositions(const std::vector<int>& ignored) {
    for (int signal = 1; signal < NSIG; ++signal) {
        // The system lets no process change the disposition of these two.
        if (signal != SIGKILL && signal != SIGSTOP) {
            std::signal(signal, SIG_DFL);
        }
    }
    // This has to follow the loop above, which would set these signals back to their default.
    for (const int signal : ignored) {
        std::signal(signal, SIG_IGN);
    }
    // The mask is replaced, not added to, so blockedSignals can only be applied after this
    // function.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
}

#if defined(__linux__) && defined(__x86_64__)
// System call numbers differ between architectures, so the filter compares this value before it
// trusts a number.
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__linux__) && defined(__aarch64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#endif

// A seccomp filter that fails each of the calls, each of the ioctl
// requests and, when asked, each exclusive or unnamed creation (or the
// unnamed ones alone) and each link from a descriptor with its
// errno, ends the child at each fatal call, hands the traced call to the
// tracer, and lets every other call through; false where it cannot be
// installed.
bool filterSystemCalls(const ChildOptions& options) {
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
    auto returning = [](std::uint32_t action) -> sock_filter {
        return BPF_STMT(BPF_RET | BPF_K, action);
    };
    // The errno travels in the low 16 bits of the filter's return value, beside the action in the
    // upper ones.
    auto failWith = [&](int error) {
        return returning(SECCOMP_RET_ERRNO |
                         (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA));
    };
    const sock_filter loadCall = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    // Expects the call's number in the accumulator. On a match the jump of 0 falls into the
    // action, which ends the filter; otherwise the jump of 1 skips it. The first matching rule
    // therefore decides.
    auto onCall = [&](long call, sock_filter action, std::vector<sock_filter>& program) {
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        program.push_back(action);
    };
    // The program starts with the architecture: on a match the jump of 1 passes over the ALLOW and
    // loads the call's number, while a call made under another architecture is let through
    // unfiltered.
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
        returning(SECCOMP_RET_ALLOW),
        loadCall,
    };
    // The rules that look at a call's flags come first, so that a call
    // traced or failed as a whole is still failed for those flags.
    if (options.failingExclusiveCreation) {
        // openat's flags, the low 32 bits of its third argument (the
        // machine is little-endian).
        constexpr auto exclusive = static_cast<std::uint32_t>(O_EXCL | (O_TMPFILE & ~O_DIRECTORY));
        // For another call the jump of 3 passes over the load, the test and the failure, and lands
        // on the reload of the number. Adding an instruction to this block means changing that
        // offset.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
        // JSET holds when any bit is shared. O_TMPFILE includes the O_DIRECTORY bit, which is why
        // the mask leaves it out: with it, opening a plain directory would fail too.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, exclusive, 0, 1));
        program.push_back(failWith(*options.failingExclusiveCreation));
        // The flags have replaced the call's number in the accumulator, and the rules that follow
        // compare the number.
        program.push_back(loadCall);
    }
    // The same flags, for the unnamed ones alone.
    if (options.failingUnnamedCreation) {
        constexpr auto unnamed = static_cast<std::uint32_t>(O_TMPFILE & ~O_DIRECTORY);
        // When both options are set, the block above has already failed an unnamed creation with
        // its own errno, since its mask includes the same bit.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamed, 0, 1));
        program.push_back(failWith(*options.failingUnnamedCreation));
        program.push_back(loadCall);
    }
    // linkat's flags, its fifth argument.
    if (options.failingLinksFromDescriptor) {
        // A linkat without AT_EMPTY_PATH, such as one that goes through a path under
        // /proc/self/fd, does not match and is still made.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 3));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_EMPTY_PATH, 0, 1));
        program.push_back(failWith(*options.failingLinksFromDescriptor));
        program.push_back(loadCall);
    }
    // The order of these rules settles overlaps: a call that is listed as failing and is also to
    // be traced fails here and does not stop for the tracer.
    for (const auto& [call, error] : options.failingSystemCalls) {
        onCall(call, failWith(error), program);
    }
    for (const long call : options.fatalSystemCalls) {
        onCall(call, returning(SECCOMP_RET_KILL_PROCESS), program);
    }
    // RET_TRACE stops the child only once the tracer has set PTRACE_O_TRACESECCOMP, which
    // waitTraced does at the exec. Before that, such a call fails with ENOSYS.
    if (options.signalAtSystemCall) {
        onCall(options.signalAtSystemCall->call, returning(SECCOMP_RET_TRACE), program);
    }
    if (options.actAtSystemCall) {
        onCall(options.actAtSystemCall->call, returning(SECCOMP_RET_TRACE), program);
    }
    if (options.killAtSystemCall) {
        onCall(options.killAtSystemCall->from, returning(SECCOMP_RET_TRACE), program);
    }
    // For another call the jump passes over the load and a pair of instructions for each request:
    // with 2 requests, 2 * 2 + 1 = 5, which lands on the final ALLOW. The offset is a single byte,
    // so it can span 127 requests at most.
    if (!options.failingIoctls.empty()) {
        // The request's low 32 bits, which hold all of it.
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0,
                     static_cast<std::uint8_t>(2 * options.failingIoctls.size() + 1)));
        // The number is not loaded again after this block, because only the final ALLOW follows. A
        // rule on the number added below would need loadCall first.
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])));
        for (const auto& [request, error] : options.failingIoctls) {
            program.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(request), 0, 1));
            program.push_back(failWith(error));
        }
    }
    program.push_back(returning(SECCOMP_RET_ALLOW));
    // `filter` only points into `program`; the kernel takes its own copy during the prctl call.
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without no_new_privs, the kernel refuses a filter from a process that lacks CAP_SYS_ADMIN,
    // so this must come first. It outlasts the exec.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
    static_cast<void>(options);
    return false;
#endif
}

// Has to name each option that filterSystemCalls reads: one left out here would have no effect
// when set alone. With none set, the child gets neither a filter nor no_new_privs.
bool filtersSystemCalls(const ChildOptions& options) {
    return !options.failingSystemCalls.empty() || !options.failingIoctls.empty() ||
           options.failingExclusiveCreation || options.failingUnnamedCreation ||
           options.failingLinksFromDescriptor || !options.fatalSystemCalls.empty() ||
           options.signalAtSystemCall || options.actAtSystemCall || options.killAtSystemCall;
}

// What the tracer does where it stops the child: at the traced call (the
// seccomp filter's stop), or, while it steps through every call, at each
// call's entry; with the call and its arguments. It returns whether to
// step through every call from there on.
using AtStop = std::function<bool(bool tracedCall, long call, const std::vector<std::uint64_t>&)>;

// Waits for a traced child to end, calling `atStop` where it stops, and
// passing on every signal it gets.
int waitTraced(pid_t child, const AtStop& atStop) {
    int status = 0;
    bool execSeen = false;
    // The callback's last answer, which picks the way the child is resumed: PTRACE_SYSCALL stops
    // it at the next call's entry or exit, PTRACE_CONT only at the filter's stops and at signals.
    bool stepping = false;
    for (;;) {
        if (::waitpid(child, &status, 0) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return status;
        }
        if (!WIFSTOPPED(status)) {
            return status;
        }
#ifdef __linux__
        // What the child receives when it is resumed. It stays as it is for a real signal and
        // becomes 0 for a stop that tracing itself made.
        int passedOn = WSTOPSIG(status);
        // After PTRACE_TRACEME a successful exec raises SIGTRAP. Options can be set only on a
        // stopped child, so this first stop is where it is done. A later plain SIGTRAP is passed
        // on like any other signal.
        if (!execSeen && passedOn == SIGTRAP) { // the stop at the exec
            execSeen = true;
            ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                     PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD);
            // Delivered, this SIGTRAP would end the program by its default action.
            passedOn = 0;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8)) ||
                   passedOn == (SIGTRAP | 0x80)) {
            // The filter's stop carries its event number above SIGTRAP in the status, and a
            // stepped call's stop has bit 0x80 set through PTRACE_O_TRACESYSGOOD. That tells both
            // from a real SIGTRAP. A stop at a call's exit comes here too, but reaches no callback
            // and leaves `stepping` unchanged.
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) > 0) {
                // A stepped call that the filter traces stops twice, at its
                // entry and then for the filter: counted once.
                if (info.op == PTRACE_SYSCALL_INFO_SECCOMP && !stepping) {
                    stepping = atStop(true, static_cast<long>(info.seccomp.nr),
                                      std::vector<std::uint64_t>(std::begin(info.seccomp.args),
                                                                 std::end(info.seccomp.args)));
                } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    stepping = atStop(false, static_cast<long>(info.entry.nr),
                                      std::vector<std::uint64_t>(std::begin(info.entry.args),
                                                                 std::end(info.entry.args)));
                }
            }
            passedOn = 0;
        }
        ::ptrace(stepping ? PTRACE_SYSCALL : PTRACE_CONT, child, nullptr, passedOn);
#else
        static_cast<void>(atStop);
        static_cast<void>(execSeen);
        static_cast<void>(stepping);
#endif
    }
}

// The child stays stopped until `act` returns, and the call is made only after that, so it meets
// whatever `act` changed. Returning false keeps the child from being stepped: it next stops for
// tracing at the next such call.
int waitActingAtCall(pid_t child, const ChildOptions::ActAtCall& atCall) {
    return waitTraced(child, [&](bool, long, const std::vector<std::uint64_t>& arguments) {
        atCall.act(static_cast<int>(child), arguments);
        return false;
    });
}

// The signal is queued as the call is entered: the call is made, and the
// signal is the first thing the child meets as it returns (or as it
// unblocks the signal, where it has it blocked).
int waitSignallingAtCall(pid_t child, const ChildOptions::SignalAtCall& at, long& signalledAt) {
    // With occurrence 2 and later 3, the first stop makes `seen` 1 and goes on; the second makes
    // it 2, sets `since` to 0 and starts the stepping; the next entries count 1, 2 and 3, and the
    // signal is sent at 3. With later 0 it is sent at the named call itself.
    int seen = 0;
    int since = -1; // calls since the one named, once it was reached
    return waitTraced(child, [&](bool tracedCall, long call, const std::vector<std::uint64_t>&) {
        // The filter goes on stopping the child after the signal was sent, and these stops must
        // not send it again.
        if (signalledAt >= 0) {
            return false;
        }
        if (since < 0) {
            if (!tracedCall || ++seen < at.occurrence) {
                return false;
            }
            since = 0;
        } else {
            ++since;
        }
        if (since < at.later) {
            return true;
        }
#ifdef __linux__
        ::tgkill(child, child, at.signal);
#endif
        // The call at which the signal was really sent: with `later` above 0, this can be another
        // one than at.call.
        signalledAt = call;
        return false;
    });
}

// SIGKILL at the entry, stopped there, so the call is never made: from the
// first call of at.from on, every call is stepped through and counted.
int waitKillingAtCall(pid_t child, const ChildOptions::KillAtCall& at) {
    // Starting at -1 makes the first traced call number 0, so `after` 0 kills at that call and
    // `after` 2 at the second entry past it.
    int counted = -1; // until the first call of at.from
    return waitTraced(child, [&](bool tracedCall, long, const std::vector<std::uint64_t>&) {
        if (counted < 0 && !tracedCall) {
            return false;
        }
        // Equality, not "at least", so that the kill is sent once.
        if (++counted == at.after) {
            ::kill(child, SIGKILL);
        }
        // Stepping goes on even after the kill; the next waitpid then reports the child's end.
        return true;
    });
}

} // namespace

// The file offset in /proc/<pid>/mem is the address in the process. A failed open, seek or read
// leaves the stream failed, so the one test at the end covers all three. A string that is really
// empty gives the same result as a failure.
std::string stringInChild(int pid, std::uint64_t address) {
    std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    memory.seekg(static_cast<std::streamoff>(address));
    std::string text;
    std::getline(memory, text, '\0');
    return memory ? text : std::string();
}

bool runsOn(long pid) {
    auto textOf = [](const std::string& path) {
        std::ifstream file(path);
        return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    };
    const std::string stat = textOf("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces and ')', as in "42 (a) b)
    // S 1", so only the last ')' ends it. A process that is gone leaves the text empty, which ends
    // in false here.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) {
        return false;
    }
    // Skips the ')' and the space after it, so that reading starts at field 3, the state.
    std::istringstream fields(stat.substr(end + 2));
    std::string state;
    std::string skipped;
    unsigned long flags = 0;
    fields >> state;
    // Passes over fields 4 to 8, five words, to reach the flags in field 9.
    for (int field = 4; field < 9; ++field) {
        fields >> skipped;
    }
    fields >> flags;
    constexpr unsigned long exiting = 0x4; // PF_EXITING
    if (state == "Z" || state == "X" || (flags & exiting) != 0) {
        return false;
    }
    std::istringstream status(textOf("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        // Signals pending for the thread and for the whole process are listed apart, and a SIGKILL
        // may stand in either. Both labels are seven characters long, hence the substr(7).
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            const unsigned long long pending = std::stoull(line.substr(7), nullptr, 16);
            // Signal n has bit n - 1: SIGKILL, 9, is bit 8, or 0x100.
            if ((pending & (1ULL << (SIGKILL - 1))) != 0) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Runs in the child after the fork and does not return. Exit code 126 means the working directory
// or the user could not be set, 125 that the mounts, the tracing or the filter could not, and 127
// that the exec failed. Steps that need root come before the user is dropped, and the filter comes
// last, so that it cannot fail, trace or kill the calls of the preparation.
[[noreturn]] void execChild(const fs::path& program, const std::vector<std::string>& arguments,
                            const ChildOptions& options, int outFd, int errFd) {
    std::vector<std::string> environment = childEnvironment(options);
#ifdef __linux__
    // LeakSanitizer cannot look for leaks in a traced process: it fails at
    // exit instead, so a sanitizer build leaves that check out here.
    if (options.signalAtSystemCall || options.actAtSystemCall || options.killAtSystemCall) {
        const auto asan = std::ranges::find_if(environment, [](const std::string& entry) {
            return entry.starts_with("ASAN_OPTIONS=");
        });
        if (asan != environment.end()) {
            // Appended, so that the options the caller already had stay in the string.
            asan->append(":detect_leaks=0");
        } else {
            environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
        }
    }
#endif
    // These pointers lead into the strings of `environment`, which must not be changed or moved
    // from here to the exec.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string programPath = program.string();
    // execve takes pointers to non-const characters, and `arguments` is const, so the child works
    // on copies. The program's path stands first, as argv[0].
    std::vector<std::string> argumentCopies = arguments;
    std::vector<char*> argv{programPath.data()};
    for (std::string& argument : argumentCopies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // Opened before the chdir, so a relative standardInput is found from the test's own directory,
    // while a relative program path is looked up from workingDirectory.
    const int nullInput = ::open(options.standardInput.value_or("/dev/null").c_str(), O_RDONLY);
    ::dup2(nullInput, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
        ::_exit(126);
    }
    if (options.ignoredSignals) {
        startDispositions(*options.ignoredSignals);
    }
    // Has to follow startDispositions, which empties the mask.
    if (!options.blockedSignals.empty()) {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : options.blockedSignals) {
            sigaddset(&blocked, signal);
        }
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    }
#ifdef __linux__
    if (options.withoutMountTable) {
        // The child's own pid stays the same across the exec, so the mount over this path still
        // covers the program's /proc/self/mountinfo. The mounts are made private first, as the
        // bind could otherwise spread to the namespace the test runs in.
        const std::string table = "/proc/" + std::to_string(::getpid()) + "/mountinfo";
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("/dev/null", table.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            ::_exit(125);
        }
    }
#endif
    // The user goes last: once it is dropped, the process no longer has the right to change its
    // groups.
    if (options.runAs && (::setgroups(0, nullptr) != 0 || ::setgid(options.runAs->group) != 0 ||
                          ::setuid(options.runAs->user) != 0)) {
        ::_exit(126);
    }
#ifdef __linux__
    // From here on a successful exec stops the child with SIGTRAP, the stop waitTraced expects
    // before anything else.
    if ((options.signalAtSystemCall || options.actAtSystemCall || options.killAtSystemCall) &&
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        ::_exit(125);
    }
#endif
    if (!options.fatalSystemCalls.empty()) {
        const rlimit noCore{0, 0}; // a run ended at a call leaves no core file
        ::setrlimit(RLIMIT_CORE, &noCore);
    }
    if (filtersSystemCalls(options) && !filterSystemCalls(options)) {
        ::_exit(125);
    }
    ::execve(programPath.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

// Everything below `top`, and `top` itself, becomes the user's; links
// themselves, not what they lead to.
void giveTree(const fs::path& top, unsigned user, unsigned group) {
    ::lchown(top.c_str(), user, group);
    // An error ends the walk without a report. The iterator does not descend into links to
    // directories, so nothing outside the tree is changed through them.
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(top, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        ::lchown(entry->path().c_str(), user, group);
    }
}

} // namespace

std::optional<std::string> failingSystemCallsUnavailable() {
#ifndef __linux__
    return "failing system calls are made with Linux's seccomp";
#else
    if (builtProgramsRunEmulated()) {
        return "the emulator makes the program's system calls its own way";
    }
    // The answer comes from a trial run: execChild ends with 125 where the filter is refused, and
    // /bin/true with 0 where it is accepted.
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
    // Removed when this function returns, so both captures are read into the result before that.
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
        // With the reading end closed before the fork, the child's first write already meets a
        // broken pipe: SIGPIPE, or EPIPE where that signal is ignored.
        outFd = pipeEnds[1];
    } else {
        const fs::path target = options.standardOutput.value_or(outPath);
        const int nonBlocking = options.standardOutputNonBlocking ? O_NONBLOCK : 0;
        // A FIFO without a reader shows the difference: with O_NONBLOCK the open fails at once and
        // leads to the throw below, without it the open waits for a reader.
        outFd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | nonBlocking, 0644);
    }
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0) {
        throw std::runtime_error("cannot open capture files");
    }
    // Done before the fork, while this process is still root; the child gives that up before its
    // exec.
    if (options.runAs) {
        for (const fs::path& tree : options.runAs->owns) {
            giveTree(tree, options.runAs->user, options.runAs->group);
        }
    }
    // Leaves no pending stdio output to be copied into the child by the fork.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        execChild(program, arguments, options, outFd, errFd);
    }
    ::close(outFd);
    ::close(errFd);
    // The child may not have reached its exec yet. A traced child would stand at its exec stop
    // until the wait below begins, so this does not go together with tracing.
    if (options.whileRunning) {
        options.whileRunning(static_cast<int>(pid));
    }
    int status = 0;
    long signalledAt = -1;
    if (options.signalAtSystemCall) {
        status = waitSignallingAtCall(pid, *options.signalAtSystemCall, signalledAt);
    } else if (options.actAtSystemCall) {
        status = waitActingAtCall(pid, *options.actAtSystemCall);
    } else if (options.killAtSystemCall) {
        status = waitKillingAtCall(pid, *options.killAtSystemCall);
    } else {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ChildRun run;
    // A child killed by SIGKILL gives 128 + 9 = 137. A program that itself exits with 137 gives
    // the same exitCode, but its endingSignal is 0.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.endingSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.signalledAtCall = signalledAt;
    // Otherwise the output went elsewhere and `out` stays empty; a test reads the path it named.
    if (!options.standardOutput && !options.standardOutputClosedPipe) {
        run.out = readBytes(outPath);
    }
    run.err = readBytes(errPath);
    return run;
}

bool holdsUnnamedFileIn(int pid, const fs::path& directory) {
    // The kernel shows such a file as its directory, '#', the inode number and " (deleted)", as in
    // "/tmp/x/#1234 (deleted)". It shows the resolved path, so links in `directory` must be
    // resolved before the comparison.
    const std::string unnamed = fs::weakly_canonical(directory).string() + "/#";
    std::error_code error;
    try { // the process may end while its descriptors are listed
        for (const auto& entry :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            // A descriptor closed since it was listed sets `error` and is passed over. The loop's
            // own step to the next entry throws instead, which is what the catch is for.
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
