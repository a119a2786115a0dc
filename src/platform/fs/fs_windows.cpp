#include "platform/byte_io.hpp"
#include "platform/fs/fs.hpp"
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
// mode bits to give it.
Result<void> makeDirectory(std::string_view path, std::string_view /*typedDirectory*/) {
    const std::wstring name = toUtf16(path);
    if (!::CreateDirectoryW(name.c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {};
        }
        return failAt("mkdir", path, win32Message(error));
    }
    return {};
}

Result<void> writeWholeFile(std::string_view path, std::string_view bytes,
                            std::string_view /*typedDirectory*/) {
    Handle file(::CreateFileW(toUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE, shareAll,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return failAt("open", path, win32Message(::GetLastError()));
    }
    if (auto written = writeAll(file.get(), bytes, path); !written) {
        return written;
    }
    return closeAfterWrite(file, path);
}

} // namespace mkc
