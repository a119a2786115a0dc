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
// mode bits to give it. It is made in the held directory above it.
Result<void> makeDirectory(std::string_view path, std::string_view typedDirectory) {
    auto place = placeOf(path, typedDirectory, "mkdir");
    if (!place) {
        return std::unexpected(place.error());
    }
    const OpenHow make{FILE_LIST_DIRECTORY, shareAll, FILE_CREATE, FILE_DIRECTORY_FILE};
    if (openIn(place->directory.get(), place->name, make).valid()) {
        return {};
    }
    const DWORD error = ::GetLastError();
    const OpenHow existing{FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN, FILE_DIRECTORY_FILE};
    if (error == ERROR_ALREADY_EXISTS &&
        openIn(place->directory.get(), place->name, existing).valid()) {
        return {};
    }
    return failAt("mkdir", path, win32Message(error));
}

// A holder that shares no writing is waited for, as for a rename.
Result<void> writeWholeFile(std::string_view path, std::string_view bytes,
                            std::string_view typedDirectory) {
    auto place = placeOf(path, typedDirectory, "open");
    if (!place) {
        return std::unexpected(place.error());
    }
    const OpenHow create{GENERIC_READ | GENERIC_WRITE, shareAll, FILE_OVERWRITE_IF,
                         FILE_NON_DIRECTORY_FILE};
    Handle file;
    retryWhileHeld(HeldMeans::sharingViolation, [&] {
        file = openIn(place->directory.get(), place->name, create);
        return file.valid();
    });
    if (!file.valid()) {
        return failAt("open", path, win32Message(::GetLastError()));
    }
    if (auto written = writeAll(file.get(), bytes, path); !written) {
        return written;
    }
    return closeAfterWrite(file, path);
}

} // namespace mkc
