#include "platform/signals/signals.hpp"

#include <atomic>
#include <csignal>
#include <string>
#include <windows.h>

namespace mkc {
namespace {

// The handler runs on a thread of its own, which the system starts for
// each console event. The lock keeps it waiting while interruptions are
// held: it cannot remove the temporary file while the run renames it, nor
// let the process end in the middle of an in-place write.
SRWLOCK holdLock = SRWLOCK_INIT;
int holds = 0; // of the main thread, which takes the lock once
std::wstring guardedPath;
bool guarded = false;

// Whether pnpm runs, and the Ctrl-C or Ctrl-Break that came meanwhile.
std::atomic<bool> commandRunning{false};
std::atomic<int> commandSignal{0};

// The end the default handler gives a process for a console event, with
// its status, but without running any more of the process's code:
// TerminateProcess of the process itself ends every thread, this one too,
// where ExitProcess would first call into the libraries, whose locks the
// main thread, ended wherever it was, may hold. ExitProcess only in case
// the system returns.
[[noreturn]] void endAsTheDefaultHandlerWould() {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// Ctrl-C and Ctrl-Break go to every process on the console, pnpm's tree
// included, so while pnpm runs the run waits for it to end by its own
// handling (TRUE: handled), as cmd.exe does for a program it runs, rather
// than ending it through the job before it has cleaned up. Every other
// case, and a close of the console whatever runs, removes the temporary
// file if there is one and ends the process from here, with the status the
// default handler gives. The lock stays held to the end: released first,
// it would let the main thread start an in-place write or a rename in the
// moment before the process ends, and be cut in the middle of it.
BOOL WINAPI onConsoleEvent(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (interrupt && commandRunning.load()) {
        int none = 0;
        commandSignal.compare_exchange_strong(none, event == CTRL_C_EVENT ? SIGINT : SIGBREAK);
        return TRUE;
    }
    ::AcquireSRWLockExclusive(&holdLock);
    if (guarded) {
        ::DeleteFileW(guardedPath.c_str());
        guarded = false;
    }
    endAsTheDefaultHandlerWould();
}

void installHandlerOnce() {
    static bool installed = false;
    if (!installed) {
        installed = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    }
}

} // namespace

// A process started with Ctrl-C ignored (CREATE_NEW_PROCESS_GROUP, or
// SetConsoleCtrlHandler(NULL, TRUE) in its parent) is not given the event,
// handler or not, so that stays as it was; Windows has no SIGCHLD.
void prepareSignals() {
    installHandlerOnce();
}

// The status that the default handler gives a process that a Ctrl-C or
// Ctrl-Break ended.
void endBy(EndingSignal /*signal*/) {
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

CommandSignals::CommandSignals() {
    installHandlerOnce();
    commandSignal.store(0);
    commandRunning.store(true);
}

CommandSignals::~CommandSignals() {
    commandRunning.store(false);
}

std::optional<EndingSignal> CommandSignals::received() {
    const int signal = commandSignal.load();
    return signal != 0 ? std::optional(EndingSignal{signal}) : std::nullopt;
}

InterruptionsHeld::InterruptionsHeld() {
    installHandlerOnce();
    if (holds++ == 0) {
        ::AcquireSRWLockExclusive(&holdLock);
    }
}

InterruptionsHeld::~InterruptionsHeld() {
    if (--holds == 0) {
        ::ReleaseSRWLockExclusive(&holdLock);
    }
}

void guardTemporaryFile(const wchar_t* path) {
    guardedPath = path;
    guarded = true;
}

void unguardTemporaryFile() {
    guarded = false;
}

} // namespace mkc
