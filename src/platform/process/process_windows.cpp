#include "platform/byte_io.hpp"
#include "platform/file_identity.hpp"
#include "platform/fs/names/file_names.hpp"
#include "platform/fs/names/path_syntax.hpp"
#include "platform/process/child_process.hpp"
#include "platform/process/process.hpp"
#include "platform/process/windows_command_line.hpp"
#include "platform/signals/signals.hpp"
#include "platform/windows_buffer.hpp"
#include "platform/windows_handle.hpp"
#include "platform/windows_text.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <vector>
#include <windows.h>

namespace mkc {
namespace {

// Unset and set-but-empty differ: NoDefaultCurrentDirectoryInExePath
// counts by its presence alone.
std::optional<std::string> environmentVariable(const wchar_t* name) {
    const auto value = stringFromSystem([name](wchar_t* buffer, DWORD size) {
        ::SetLastError(ERROR_SUCCESS);
        return ::GetEnvironmentVariableW(name, buffer, size);
    });
    if (value) {
        return toUtf8(*value);
    }
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    return std::string();
}

bool isFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(toUtf16(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string joinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && !isPathSeparator(path.back())) {
        path.push_back('\\');
    }
    return path.append(name);
}

// The first candidate that exists as a file in `directory` ("" for a name
// that already is a path).
std::optional<std::string> findIn(std::string_view directory, std::string_view name,
                                  std::span<const std::string> extensions) {
    for (const std::string& candidate : candidateNames(name, extensions)) {
        std::string path = joinPath(directory, candidate);
        if (isFile(path)) {
            return path;
        }
    }
    return std::nullopt;
}

constexpr std::string_view relativeHit =
    "cannot run executable found relative to current directory";

// cmd.exe from the system directory, not through %ComSpec% or PATH: the
// batch file's arguments are only safe with the cmd.exe they were quoted
// for.
Result<std::wstring> systemCommandInterpreter(const std::string& shownPath) {
    auto directory = stringFromSystem(
        [](wchar_t* buffer, DWORD size) { return ::GetSystemDirectoryW(buffer, size); });
    if (!directory) {
        return startError(shownPath, win32Message(::GetLastError()));
    }
    return *directory + L"\\cmd.exe";
}

// What CreateProcessW is given: the program to load and its command line.
struct Invocation {
    std::wstring application;
    std::wstring commandLine;
};

Result<Invocation> invocationFor(const std::string& path, std::span<const std::string> arguments) {
    if (!isBatchFile(path)) {
        return Invocation{toUtf16(path), toUtf16(commandLineFor(path, arguments))};
    }
    auto line = batchCommandLine(path, arguments);
    if (!line) {
        return startError(path, line.error().text);
    }
    auto interpreter = systemCommandInterpreter(path);
    if (!interpreter) {
        return std::unexpected(interpreter.error());
    }
    return Invocation{std::move(*interpreter), toUtf16(*line)};
}

// The only handles the child inherits: the null device as standard input
// and the pipe's write end as standard output and standard error. The pipe
// is a named one, as only those can be read with overlapped I/O: a read
// that waits together with the child's exit.
class ChildHandles {
  public:
    Handle nullInput;
    Handle readEnd;
    Handle writeEnd;

    // Returns the Win32 error code, or 0.
    DWORD open() {
        // Unique in this process, as the runs' pipes may outlive them (a
        // descendant may hold one); the first-instance flag makes a name
        // that someone else made first a failure, not a connection.
        static std::atomic<unsigned long> serial{0};
        const std::wstring name = L"\\\\.\\pipe\\mkcomponent-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(serial.fetch_add(1));
        constexpr DWORD bufferSize = 64 * 1024;
        *readEnd.out() = ::CreateNamedPipeW(
            name.c_str(),
            PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            bufferSize, bufferSize, 0, nullptr);
        if (!readEnd.valid()) {
            return ::GetLastError();
        }
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        *writeEnd.out() = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!writeEnd.valid()) {
            return ::GetLastError();
        }
        *nullInput.out() =
            ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return nullInput.valid() ? 0 : ::GetLastError();
    }
};

// A job that ends every process in it when its last handle closes: the
// child, and whatever it starts, end when this program does.
// Null when the system refuses one.
HANDLE killOnCloseJob() {
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job.valid() || !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                                                   &limits, sizeof(limits))) {
        return nullptr;
    }
    return job.release();
}

// Owns the attribute list that limits inheritance to the listed handles.
class InheritedHandleList {
  public:
    InheritedHandleList(const InheritedHandleList&) = delete;
    InheritedHandleList& operator=(const InheritedHandleList&) = delete;
    explicit InheritedHandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    ~InheritedHandleList() {
        if (initialised_) {
            ::DeleteProcThreadAttributeList(list());
        }
    }

    // Returns the Win32 error code, or 0.
    DWORD prepare() {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
            return ::GetLastError();
        }
        initialised_ = true;
        if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                         nullptr)) {
            return ::GetLastError();
        }
        return 0;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }

  private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    bool initialised_ = false;
};

// Started suspended, so that it is in the job before it can start
// anything. Returns the Win32 error code, or 0.
DWORD createSuspended(Invocation& invocation, const ChildHandles& handles,
                      InheritedHandleList& inherited, PROCESS_INFORMATION& process) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.nullInput.get();
    startup.StartupInfo.hStdOutput = handles.writeEnd.get();
    startup.StartupInfo.hStdError = handles.writeEnd.get();
    startup.lpAttributeList = inherited.list();
    const BOOL started =
        ::CreateProcessW(invocation.application.c_str(), invocation.commandLine.data(), nullptr,
                         nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
                         nullptr, &startup.StartupInfo, &process);
    return started ? 0 : ::GetLastError();
}

// Without a job (a system that refuses one) the child still runs; it just
// is not ended with us. Returns the Win32 error code, or 0.
DWORD joinJobAndResume(HANDLE child, HANDLE thread) {
    Handle job(killOnCloseJob());
    if (job.valid() && ::AssignProcessToJobObject(job.get(), child)) {
        // Held until this process ends, which closes it and so ends what is
        // left of the child's tree then.
        static_cast<void>(job.release());
    }
    return ::ResumeThread(thread) == static_cast<DWORD>(-1) ? ::GetLastError() : 0;
}

// A read of zero bytes completes when the pipe has data or breaks, and
// takes nothing from it (the zero-byte read that libuv waits on pipes
// with), so the wait can include the child's exit while the bytes stay
// for readSome. The read is never left running: one that the exit beat is
// cancelled, and completed before the return.
Result<ChildEvent> awaitPipeOrExit(HANDLE readEnd, HANDLE exitNotice, HANDLE event,
                                   std::string_view what) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    char none = 0;
    if (::ReadFile(readEnd, &none, 0, nullptr, &overlapped)) {
        return ChildEvent::outputReady;
    }
    if (const DWORD error = ::GetLastError(); error != ERROR_IO_PENDING) {
        return error == ERROR_BROKEN_PIPE ? Result<ChildEvent>(ChildEvent::outputReady)
                                          : failAt("read", what, win32Message(error));
    }
    // The exit first: when both are ready, what is left is drained.
    const std::array<HANDLE, 2> waits{exitNotice, event};
    const DWORD woke = ::WaitForMultipleObjects(2, waits.data(), FALSE, INFINITE);
    const DWORD waitError = woke == WAIT_FAILED ? ::GetLastError() : ERROR_SUCCESS;
    if (woke != WAIT_OBJECT_0 + 1) {
        ::CancelIoEx(readEnd, &overlapped);
    }
    DWORD got = 0;
    static_cast<void>(::GetOverlappedResult(readEnd, &overlapped, &got, TRUE));
    if (woke == WAIT_FAILED) {
        return failAt("read", what, win32Message(waitError));
    }
    return woke == WAIT_OBJECT_0 ? ChildEvent::exited : ChildEvent::outputReady;
}

} // namespace

Result<std::string> findProgram(std::string_view name, std::optional<std::string_view> searchPath) {
    const std::vector<std::string> extensions =
        executableExtensions(environmentVariable(L"PATHEXT"));
    if (name.find_first_of(":\\/") != std::string_view::npos) {
        if (auto found = findIn("", name, extensions)) {
            return *found;
        }
        return execError(name, win32Message(ERROR_FILE_NOT_FOUND));
    }
    // The current directory comes first, as cmd.exe and CreateProcess
    // search it, but a hit there is only run when PATH leads to the very
    // same file: Go's lp_windows.go rule since Go 1.19 (exec.ErrDot), made
    // after a project could plant a program that its own tools then ran.
    // NoDefaultCurrentDirectoryInExePath turns the current directory off,
    // as NeedCurrentDirectoryForExePathW documents.
    std::optional<std::string> currentDirectoryHit;
    if (!environmentVariable(L"NoDefaultCurrentDirectoryInExePath")) {
        currentDirectoryHit = findIn(".", name, extensions);
    }
    for (const std::string& directory : splitSearchPath(searchPath.value_or(""))) {
        auto found = findIn(directory, name, extensions);
        if (!found) {
            continue;
        }
        if ((currentDirectoryHit && !sameFile(*currentDirectoryHit, *found)) ||
            !isFullyQualifiedPath(*found)) {
            return execError(name, relativeHit);
        }
        return *found;
    }
    if (currentDirectoryHit) {
        return execError(name, relativeHit);
    }
    return execError(name, "executable file not found in %PATH%");
}

Result<std::string> findProgram(std::string_view name) {
    const std::optional<std::string> path = environmentVariable(L"PATH");
    return findProgram(name, path ? std::optional<std::string_view>(*path) : std::nullopt);
}

Result<StartedChild> startChild(const std::string& path, std::string_view /*name*/,
                                std::span<const std::string> arguments) {
    auto invocation = invocationFor(path, arguments);
    if (!invocation) {
        return std::unexpected(invocation.error());
    }
    ChildHandles handles;
    if (const DWORD error = handles.open(); error != 0) {
        return startError(path, win32Message(error));
    }
    InheritedHandleList inherited({handles.nullInput.get(), handles.writeEnd.get()});
    if (const DWORD error = inherited.prepare(); error != 0) {
        return startError(path, win32Message(error));
    }
    PROCESS_INFORMATION process{};
    const DWORD startFailure = createSuspended(*invocation, handles, inherited, process);
    // Our copies go at once, so the pipe breaks when the child's last
    // writer closes it.
    handles.writeEnd.reset();
    handles.nullInput.reset();
    if (startFailure != 0) {
        return startError(path, win32Message(startFailure));
    }
    StartedChild child{.id = process.dwProcessId,
                       .exitNotice = Handle(process.hProcess),
                       .output = std::move(handles.readEnd)};
    const Handle thread(process.hThread);
    // A Ctrl-C or Ctrl-Break that came before pnpm was on the console never
    // reached it, and a quick pnpm would do all its work: the run ends
    // before pnpm runs at all. runProgram reports the event, not this.
    if (CommandSignals::received()) {
        ::TerminateProcess(child.exitNotice.get(), 1);
        return startError(path, "interrupted before it started");
    }
    if (const DWORD error = joinJobAndResume(child.exitNotice.get(), thread.get()); error != 0) {
        ::TerminateProcess(child.exitNotice.get(), 1);
        return startError(path, win32Message(error));
    }
    return child;
}

// A writer's zero-length write also completes a zero-byte read: an empty
// pipe that has not broken is waited on again.
Result<ChildEvent> awaitOutputOrExit(StartedChild& child, std::string_view what) {
    const Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) {
        return failAt("read", what, win32Message(::GetLastError()));
    }
    for (;;) {
        auto woke = awaitPipeOrExit(child.output.get(), child.exitNotice.get(), event.get(), what);
        if (!woke || *woke == ChildEvent::exited) {
            return woke;
        }
        DWORD available = 0;
        if (!::PeekNamedPipe(child.output.get(), nullptr, 0, nullptr, &available, nullptr) ||
            available > 0) {
            return ChildEvent::outputReady; // a broken pipe reads as the end
        }
        ::ResetEvent(event.get());
    }
}

// A broken pipe holds nothing more: every writer has closed it.
Result<std::optional<std::uint64_t>> bytesWaiting(StartedChild& child, std::string_view what) {
    DWORD available = 0;
    if (!::PeekNamedPipe(child.output.get(), nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_BROKEN_PIPE) {
            return failAt("read", what, win32Message(error));
        }
        available = 0;
    }
    return std::uint64_t{available};
}

Result<std::optional<std::string>> waitForExit(StartedChild& child, std::string_view path) {
    DWORD status = 0;
    if (::WaitForSingleObject(child.exitNotice.get(), INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(child.exitNotice.get(), &status)) {
        return startError(path, win32Message(::GetLastError()));
    }
    return status != 0 ? std::optional(exitStatusText(status)) : std::nullopt;
}

} // namespace mkc
