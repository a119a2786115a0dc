#include "platform/byte_io.hpp"
#include "platform/fs/file_to_fill.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/place/place_windows.hpp"
#include "platform/fs/replace/native_file.hpp"
#include "platform/windows_handle.hpp"
#include "platform/windows_text.hpp"

#include <string>
#include <windows.h>

namespace mkc {

PathState queryPath(std::string_view path) {
    if (::GetFileAttributesW(toUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return PathState::present;
    }
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
        return PathState::missing;
    default:
        return PathState::unknown;
    }
}

// The directory gets the default security of its parent: Windows has no
// mode bits to give it. An entry that is there already is left for the
// walk into it to judge.
Result<void> makeDirectoryAt(const Place& place) {
    const OpenHow make{FILE_LIST_DIRECTORY, shareAll, FILE_CREATE, FILE_DIRECTORY_FILE};
    if (!openIn(place.directory.get(), place.name, make).valid() &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return failAt("mkdir", place.shown, win32Message(::GetLastError()));
    }
    return {};
}

// A holder that shares no writing is waited for, as for a rename.
Result<FileToFill> openFileOnce(const Place& place) {
    const OpenHow open{GENERIC_READ | GENERIC_WRITE, shareAll, FILE_OPEN_IF,
                       FILE_NON_DIRECTORY_FILE};
    Handle file;
    retryWhileHeld(HeldMeans::sharingViolation, [&] {
        file = openIn(place.directory.get(), place.name, open);
        return file.valid();
    });
    if (!file.valid()) {
        return failAt("open", place.shown, win32Message(::GetLastError()));
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return failAt("open", place.shown, "Not a regular file");
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.get(), &information)) {
        return failAt("open", place.shown, win32Message(::GetLastError()));
    }
    const bool empty = information.nFileSizeHigh == 0 && information.nFileSizeLow == 0;
    return FileToFill{std::move(file), identityIn(information), empty,
                      information.nNumberOfLinks > 1};
}

namespace {

// FILE_DISPOSITION_INFO_EX (Windows 10 1607 on), spelled out: the headers
// declare it only for programs that require that version.
struct DispositionEx {
    DWORD flags;
};
constexpr DWORD dispositionDelete = 0x1;
constexpr DWORD dispositionPosixSemantics = 0x2;
constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Removes the name, not the file its other links keep: at once where the
// file system has POSIX semantics (NTFS since Windows 10 1607), else once
// the last handle opened through it is closed, which is this one unless
// another program holds the name open (the new file's create then fails).
bool removeName(const Place& place) {
    const OpenHow remove{DELETE, shareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE};
    Handle name;
    retryWhileHeld(HeldMeans::sharingViolation, [&] {
        name = openIn(place.directory.get(), place.name, remove);
        return name.valid();
    });
    if (!name.valid()) {
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    DispositionEx posix{dispositionDelete | dispositionPosixSemantics};
    if (::SetFileInformationByHandle(name.get(), fileDispositionInfoEx, &posix, sizeof posix)) {
        return true;
    }
    FILE_DISPOSITION_INFO classic{};
    classic.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(name.get(), FileDispositionInfo, &classic,
                                        sizeof classic) != 0;
}

} // namespace

Result<void> removeLinkedName(const Place& place) {
    if (!removeName(place)) {
        return failAt("remove", place.shown + " (it has other links)",
                      win32Message(::GetLastError()));
    }
    return {};
}

Result<void> fillFile(FileToFill& file, std::string_view bytes, std::string_view shown) {
    LARGE_INTEGER start{};
    if (!file.empty && (!::SetFilePointerEx(file.file.get(), start, nullptr, FILE_BEGIN) ||
                        !::SetEndOfFile(file.file.get()))) {
        return failAt("write", shown, win32Message(::GetLastError()));
    }
    if (auto written = writeAll(file.file.get(), bytes, shown); !written) {
        return written;
    }
    return closeAfterWrite(file.file, shown);
}

} // namespace mkc
