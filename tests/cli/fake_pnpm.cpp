// A stand-in for pnpm in the command-line tests. It records its arguments
// and behaves as environment variables tell it:
//   FAKE_PNPM_LOG     file to append a record of the arguments to, as
//                     fake_pnpm_protocol.hpp writes it
//   FAKE_PNPM_FAIL    the script name (argument 2) that fails, or "all"
//   FAKE_PNPM_STATUS  the exit status for a failing script (default 1)
//   FAKE_PNPM_SIGNAL  the script name that ends by SIGTERM instead
//   FAKE_PNPM_STDIN   when set, reads standard input to its end first
//   FAKE_PNPM_BYTES   prints this many bytes of a pattern instead
//   FAKE_PNPM_TEXT    prints this UTF-8 text instead, FAKE_PNPM_REPEAT
//                     times (default once) in one write, then LF
//   FAKE_PNPM_GRANDCHILD
//                     when set, first starts a process that holds standard
//                     output and standard error for 10 minutes, and appends
//                     its pid to FAKE_PNPM_PID_FILE
//   FAKE_PNPM_END_PARENT
//                     appends its own pid to FAKE_PNPM_PID_FILE, ends its
//                     parent (POSIX: sends it this signal number; Windows:
//                     terminates it), then sleeps for 10 minutes
//   FAKE_PNPM_LAST_WORDS
//                     after its usual output, stops its parent, writes "last
//                     words of <script>" and LF, and exits; a process it
//                     started (its pid appended to FAKE_PNPM_PID_FILE)
//                     resumes the parent once this one has exited, then
//                     holds standard output and standard error for 10 minutes. So
//                     the parent finds the exit and the last words together
//   FAKE_PNPM_GATHER, FAKE_PNPM_GATHER_COUNT
//                     for the script lint:file: adds a file of its own to the
//                     directory FAKE_PNPM_GATHER, then waits (a minute at
//                     most) until that many are there, so that runs started
//                     together leave pnpm together and meet at the main index
// and on POSIX only:
//   FAKE_PNPM_SIGNAL_LOG
//                     file to append the number of each ending signal it gets
//                     to (one a line), before it ends by that signal
//   FAKE_PNPM_FOREGROUND_CHILD
//                     starts a child that sleeps, in its own process group,
//                     and waits for it, as a script waits for its foreground
//                     job: the child's pid, then its own, appended to
//                     FAKE_PNPM_PID_FILE once its ending signals are logged
//   FAKE_PNPM_CHILD_SIGNAL_LOG
//                     the same log for that child, whose handler is in place
//                     before its pid is written; pnpm, given an ending signal,
//                     waits (at most 30 s) until that log has a line before it
//                     ends, as a script lets its foreground job take the signal
//   FAKE_PNPM_CHILD_STAYS
//                     when set, that child carries on after logging a signal,
//                     as a process that ignores or outlasts SIGTERM does
//   FAKE_PNPM_SIGNAL_PARENT
//                     sends its parent this signal number first (its own pid
//                     appended to FAKE_PNPM_PID_FILE), then goes on as usual;
//                     for SIGTSTP it then waits until it has been continued
//   FAKE_PNPM_AWAIT_PARENT_WAIT
//                     when set, first waits (at most 30 s) until its parent
//                     sleeps (its /proc state is S: it waits for this
//                     process's output or exit), so that whatever the
//                     parent sends it while starting it comes before the
//                     script's end
//   FAKE_PNPM_REPORT  prints "SigIgn: <hex>", the standard signals it
//                     ignores as /proc/self/status shows them, and whether
//                     it leads its own process group
// and on Windows only:
//   FAKE_PNPM_CRASH   the script name that ends with status 0xC0000005, the
//                     code of an access violation
//   FAKE_PNPM_PROBE_HANDLE, FAKE_PNPM_PROBE_NAME
//                     a handle value of the parent's and the name of the
//                     file it refers to there; prints whether this process
//                     holds that file under the same value (was inherited)
//   FAKE_PNPM_END_LOG file to append the script name to (one a line) when
//                     the fake reaches its end by itself, not cut short
// By default it prints one line to standard output, then one to standard
// error, then one more to standard output, so the order of arrival shows.
#include "fake_pnpm_protocol.hpp"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void record(const std::vector<std::string>& arguments) {
    const std::string logPath = variable("FAKE_PNPM_LOG");
    if (logPath.empty()) {
        return;
    }
    const auto afterProgramName = arguments.begin() + (arguments.empty() ? 0 : 1);
    const std::string entry =
        testing_support::fakeRecord(std::vector<std::string>(afterProgramName, arguments.end()));
    if (FILE* log = std::fopen(logPath.c_str(), "ab")) {
        std::fwrite(entry.data(), 1, entry.size(), log);
        std::fclose(log);
    }
}

void say(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The fake reached its end by itself.
int ended(const std::vector<std::string>& arguments, int status) {
    const std::string path = variable("FAKE_PNPM_END_LOG");
    if (FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%s\n", arguments.size() > 2 ? arguments[2].c_str() : "");
        std::fclose(file);
    }
    return status;
}

void appendPid(unsigned long pid) {
    const std::string path = variable("FAKE_PNPM_PID_FILE");
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%lu\n", pid);
        std::fclose(file);
    }
}

unsigned long ownPid() {
#ifdef _WIN32
    return ::GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// Counted by state (the files there), not by time: the minute only keeps a
// run whose peers failed before their lint from waiting for good.
void gather(const std::string& directory, const std::string& count) {
    namespace fs = std::filesystem;
    if (FILE* file = std::fopen((directory + "/" + std::to_string(ownPid())).c_str(), "wb")) {
        std::fclose(file);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const auto expected = static_cast<std::ptrdiff_t>(std::stoul(count));
    std::error_code error;
    while (std::distance(fs::directory_iterator(directory, error), fs::directory_iterator()) <
               expected &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Longer than CTest lets a test run, so that what a test sees of these
// processes is their state, never how soon they ended by themselves: a run
// that waited for one fails by the test's timeout. The tests end them.
constexpr std::chrono::minutes holdTime{10};

#ifdef _WIN32
// The grandchild is this program again, told by its one argument to hold
// the inherited output handles.
constexpr const wchar_t* holdArgument = L"--hold-output";

void startGrandchild(const std::wstring& task = holdArgument) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + task;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &process)) {
        appendPid(process.dwProcessId);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
}

DWORD parentId() {
    const DWORD self = ::GetCurrentProcessId();
    DWORD parent = 0;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
        }
    }
    ::CloseHandle(snapshot);
    return parent;
}

// Suspends or resumes every thread of the process.
void holdThreadsOf(DWORD process, bool hold) {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process) {
            continue;
        }
        if (HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            if (hold) {
                ::SuspendThread(thread);
            } else {
                ::ResumeThread(thread);
            }
            ::CloseHandle(thread);
        }
    }
    ::CloseHandle(snapshot);
}

constexpr const wchar_t* resumeArgument = L"--resume-parent-after";

// The holder gets an inherited handle of this process, to wait on, and
// the parent's pid.
void sayLastWords(const std::string& text) {
    const DWORD parent = parentId();
    HANDLE self = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self,
                      SYNCHRONIZE, TRUE, 0);
    startGrandchild(std::wstring(resumeArgument) + L" " +
                    std::to_wstring(reinterpret_cast<std::uintptr_t>(self)) + L" " +
                    std::to_wstring(parent));
    holdThreadsOf(parent, true);
    say(stdout, text);
}

void resumeParentAfter(const wchar_t* exitingValue, const wchar_t* parentValue) {
    const auto exiting = reinterpret_cast<HANDLE>(
        static_cast<std::uintptr_t>(std::stoull(std::wstring(exitingValue))));
    ::WaitForSingleObject(exiting, INFINITE);
    holdThreadsOf(static_cast<DWORD>(std::stoul(std::wstring(parentValue))), false);
}

void endParent() {
    if (HANDLE parent = ::OpenProcess(PROCESS_TERMINATE, FALSE, parentId())) {
        ::TerminateProcess(parent, 1);
        ::CloseHandle(parent);
    }
}
#else
void startGrandchild() {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
        std::this_thread::sleep_for(holdTime);
        ::_exit(0);
    }
    appendPid(static_cast<unsigned long>(grandchild));
}

void endParent() {
    ::kill(::getppid(), std::stoi(variable("FAKE_PNPM_END_PARENT")));
}

// Set before the handlers are installed, read by them only.
const char* signalLogPath = nullptr;
bool staysAfterSignal = false;
// The foreground child's log, when there is one: a script that has a
// foreground job lets it take the signal before it ends itself, so that
// what its child does with the signal does not race its own end.
const char* childSignalLogPath = nullptr;

// Waits, for at most 30 s, until the child's log has a line: stat and
// nanosleep are async-signal-safe.
void awaitChildsLog() {
    struct stat status {};
    for (int tries = 0; childSignalLogPath != nullptr && tries < 30000; ++tries) {
        if (::stat(childSignalLogPath, &status) == 0 && status.st_size > 0) {
            return;
        }
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
}

// Async-signal-safe: open, write and close only.
extern "C" void logAndEnd(int signal) {
    const int log = ::open(signalLogPath, O_WRONLY | O_APPEND | O_CREAT, 0644);
    const char line[3] = {static_cast<char>('0' + signal / 10),
                          static_cast<char>('0' + signal % 10), '\n'};
    const bool oneDigit = signal < 10;
    static_cast<void>(::write(log, line + (oneDigit ? 1 : 0), oneDigit ? 2 : 3));
    ::close(log);
    awaitChildsLog();
    if (!staysAfterSignal) {
        std::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

void logEndingSignals(const char* path, bool stays) {
    signalLogPath = path;
    staysAfterSignal = stays;
    for (const int signal : testing_support::endingSignals()) {
        std::signal(signal, logAndEnd);
    }
}

// The pid is written once the child is ready for signals: it closes its
// end of the pipe then.
pid_t startForegroundChild() {
    std::array<int, 2> ready{-1, -1};
    if (::pipe(ready.data()) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (const char* log = std::getenv("FAKE_PNPM_CHILD_SIGNAL_LOG")) {
            logEndingSignals(log, !variable("FAKE_PNPM_CHILD_STAYS").empty());
        }
        ::close(ready[1]);
        std::this_thread::sleep_for(holdTime);
        ::_exit(0);
    }
    ::close(ready[1]);
    char none = 0;
    while (::read(ready[0], &none, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    appendPid(static_cast<unsigned long>(child));
    return child;
}

volatile std::sig_atomic_t continued = 0;
extern "C" void noteContinued(int /*signal*/) {
    continued = 1;
}

void awaitParentWait() {
    const std::string path = "/proc/" + std::to_string(::getppid()) + "/stat";
    for (int tries = 0; tries < 30000; ++tries) {
        std::ifstream file(path);
        const std::string stat{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        const std::size_t end = stat.rfind(')');
        if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S') {
            return;
        }
        ::usleep(1000);
    }
}

// A stop is passed on to this process's group: it waits until it has been
// stopped and continued, whatever order the signals come in.
void signalParent(int signal) {
    appendPid(static_cast<unsigned long>(::getpid()));
    if (signal != SIGTSTP) {
        ::kill(::getppid(), signal);
        return;
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCONT);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &blocked, &before);
    std::signal(SIGCONT, noteContinued);
    ::kill(::getppid(), signal);
    while (continued == 0) {
        ::sigsuspend(&before);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void reportDispositions() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The standard signals only: the C library keeps some real-time
        // ones to itself, in whatever state it found them.
        if (line.starts_with("SigIgn:")) {
            const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
            char standard[9];
            std::snprintf(standard, sizeof standard, "%08llx", ignored & 0x7fffffffULL);
            say(stdout, "SigIgn: " + std::string(standard) + "\n");
        }
    }
    say(stdout, ::getpgrp() == ::getpid() ? "own process group\n" : "parent's process group\n");
}

// Where the system shows it (Linux's /proc), waits until the process is
// stopped: kill only queues the SIGSTOP. However long that takes; a test's
// own timeout catches a process that never stops.
void waitUntilStopped(pid_t process) {
    const std::string statPath = "/proc/" + std::to_string(process) + "/stat";
    for (;;) {
        std::ifstream stat(statPath);
        const std::string line((std::istreambuf_iterator<char>(stat)),
                               std::istreambuf_iterator<char>());
        const std::size_t end = line.rfind(')');
        if (!stat || end == std::string::npos || end + 2 >= line.size() || line[end + 2] == 'T' ||
            line[end + 2] == 't') {
            return;
        }
        ::usleep(1000);
    }
}

void sayLastWords(const std::string& text) {
    const pid_t parent = ::getppid();
    const pid_t self = ::getpid();
    const pid_t holder = ::fork();
    if (holder == 0) {
        while (::getppid() == self) { // re-parented once the fake has exited
            ::usleep(1000);
        }
        ::kill(parent, SIGCONT);
        std::this_thread::sleep_for(holdTime);
        ::_exit(0);
    }
    appendPid(static_cast<unsigned long>(holder));
    ::kill(parent, SIGSTOP);
    waitUntilStopped(parent);
    say(stdout, text);
}
#endif

#ifdef _WIN32
std::string toUtf8(const wchar_t* wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

void probeHandle() {
    const std::string value = variable("FAKE_PNPM_PROBE_HANDLE");
    if (value.empty()) {
        return;
    }
    const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(value)));
    wchar_t path[1024];
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path, 1024, 0);
    const std::string name = variable("FAKE_PNPM_PROBE_NAME");
    const std::string held = length > 0 && length < 1024 ? toUtf8(path) : "";
    const bool inherited = !name.empty() && held.size() >= name.size() &&
                           held.compare(held.size() - name.size(), name.size(), name) == 0;
    say(stdout, inherited ? "probe inherited\n" : "probe not inherited\n");
}
#endif

// A variable's value as UTF-8: on Windows, getenv would give it in the ANSI
// code page and lose what is not in it.
std::string textVariable(const char* name) {
#ifdef _WIN32
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = ::_wgetenv(wide.c_str());
    return value != nullptr ? toUtf8(value) : "";
#else
    return variable(name);
#endif
}

int fake(const std::vector<std::string>& arguments);

} // namespace

#ifdef _WIN32
// Wide arguments, so that non-ASCII ones are recorded as the UTF-8 they
// were; binary streams, so that what it prints has LF line ends only.
int wmain(int argc, wchar_t** argv) {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    if (argc == 2 && std::wstring(argv[1]) == holdArgument) {
        std::this_thread::sleep_for(holdTime);
        return 0;
    }
    if (argc == 4 && std::wstring(argv[1]) == resumeArgument) {
        resumeParentAfter(argv[2], argv[3]);
        std::this_thread::sleep_for(holdTime);
        return 0;
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(toUtf8(argv[i]));
    }
    probeHandle();
    return ended(arguments, fake(arguments));
}
#else
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    return ended(arguments, fake(arguments));
}
#endif

namespace {

int fake(const std::vector<std::string>& arguments) {
    record(arguments);
    const std::string script = arguments.size() > 2 ? arguments[2] : "";
    if (!variable("FAKE_PNPM_GRANDCHILD").empty()) {
        startGrandchild();
    }
#ifndef _WIN32
    // The child first, so that it keeps the signals' defaults.
    const pid_t foreground =
        variable("FAKE_PNPM_FOREGROUND_CHILD").empty() ? 0 : startForegroundChild();
    if (foreground != 0) {
        childSignalLogPath = std::getenv("FAKE_PNPM_CHILD_SIGNAL_LOG");
    }
    if (const char* log = std::getenv("FAKE_PNPM_SIGNAL_LOG")) {
        logEndingSignals(log, false);
    }
    if (foreground != 0) {
        appendPid(static_cast<unsigned long>(::getpid()));
        while (::waitpid(foreground, nullptr, 0) < 0 && errno == EINTR) {
        }
        return 0;
    }
    if (!variable("FAKE_PNPM_AWAIT_PARENT_WAIT").empty()) {
        awaitParentWait();
    }
    if (!variable("FAKE_PNPM_REPORT").empty()) {
        reportDispositions();
    }
    if (const std::string signal = variable("FAKE_PNPM_SIGNAL_PARENT"); !signal.empty()) {
        signalParent(std::stoi(signal));
    }
#endif
    if (!variable("FAKE_PNPM_END_PARENT").empty()) {
        say(stdout, "ending the parent\n");
#ifdef _WIN32
        appendPid(::GetCurrentProcessId());
#else
        appendPid(static_cast<unsigned long>(::getpid()));
#endif
        endParent();
        std::this_thread::sleep_for(holdTime);
        return 0;
    }
    if (!variable("FAKE_PNPM_STDIN").empty()) {
        std::size_t total = 0;
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin)) {
            total += got;
        }
        say(stdout, "read " + std::to_string(total) + " bytes from stdin\n");
    }
    if (const std::string bytes = variable("FAKE_PNPM_BYTES"); !bytes.empty()) {
        std::string block(1 << 16, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>('a' + i % 26);
        }
        for (std::size_t left = std::stoull(bytes); left > 0;) {
            const std::size_t now = left < block.size() ? left : block.size();
            std::fwrite(block.data(), 1, now, stdout);
            left -= now;
        }
        std::fflush(stdout);
    } else if (const std::string text = textVariable("FAKE_PNPM_TEXT"); !text.empty()) {
        const std::string repeat = variable("FAKE_PNPM_REPEAT");
        std::string all;
        for (std::size_t left = repeat.empty() ? 1 : std::stoull(repeat); left > 0; --left) {
            all += text;
        }
        say(stdout, all + "\n");
    } else {
        say(stdout, "out: " + script + "\n");
        say(stderr, "err: " + script + "\n");
        say(stdout, "done: " + script + "\n");
    }
    if (const std::string gathering = variable("FAKE_PNPM_GATHER");
        !gathering.empty() && script == "lint:file") {
        gather(gathering, variable("FAKE_PNPM_GATHER_COUNT"));
    }
    if (!variable("FAKE_PNPM_LAST_WORDS").empty()) {
        sayLastWords("last words of " + script + "\n");
    }
    if (variable("FAKE_PNPM_SIGNAL") == script) {
        std::raise(SIGTERM);
    }
#ifdef _WIN32
    if (variable("FAKE_PNPM_CRASH") == script) {
        ::ExitProcess(0xC0000005);
    }
#endif
    const std::string failing = variable("FAKE_PNPM_FAIL");
    if (failing == "all" || failing == script) {
        const std::string status = variable("FAKE_PNPM_STATUS");
        return status.empty() ? 1 : std::stoi(status);
    }
    return 0;
}

} // namespace
