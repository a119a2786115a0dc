#include "platform/signals/interrupt_cleanup.hpp"

#include <cwchar>
#include <string>
#include <windows.h>

namespace mkc {
namespace {

// The handler runs on a thread of its own: the lock keeps it from
// removing the file while the run renames it.
SRWLOCK guardLock = SRWLOCK_INIT;
std::wstring guardedPath;
bool guarded = false;

// Returning FALSE lets the default handler end the process, as the event
// would have without us.
BOOL WINAPI removeOnControlEvent(DWORD /*event*/) {
    ::AcquireSRWLockExclusive(&guardLock);
    if (guarded) {
        ::DeleteFileW(guardedPath.c_str());
        guarded = false;
    }
    ::ReleaseSRWLockExclusive(&guardLock);
    return FALSE;
}

} // namespace

void holdInterruptions() {
    ::AcquireSRWLockExclusive(&guardLock);
}

void releaseInterruptions() {
    ::ReleaseSRWLockExclusive(&guardLock);
}

void guardTemporaryFile(const wchar_t* path) {
    guardedPath = path;
    guarded = true;
    ::SetConsoleCtrlHandler(removeOnControlEvent, TRUE);
}

void unguardTemporaryFile() {
    if (guarded) {
        ::SetConsoleCtrlHandler(removeOnControlEvent, FALSE);
    }
    guarded = false;
}

} // namespace mkc
