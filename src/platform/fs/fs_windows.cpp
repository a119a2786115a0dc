#include "platform/byte_io.hpp"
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
Result<FileToFill> openFileToFill(const Place& place) {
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
    return FileToFill{std::move(file), identityIn(information), empty};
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
