#include "platform/byte_io.hpp"
#include "platform/windows_text.hpp"

#include <algorithm>

namespace mkc {
namespace {

// ReadFile and WriteFile take a DWORD count; a gigabyte at a time stays
// well inside it.
constexpr std::size_t largestTransfer = std::size_t{1} << 30U;

} // namespace

std::unexpected<Error> failOutOfMemory(std::string_view what) {
    return failAt("read", what, win32Message(ERROR_NOT_ENOUGH_MEMORY));
}

Result<ReadProgress> readSome(HANDLE from, std::string& content, std::string_view what) {
    if (content.size() == content.capacity() &&
        !tryReserve(content, grownCapacity(content.capacity(), content.size()))) {
        return failOutOfMemory(what);
    }
    const std::size_t filled = content.size();
    const std::size_t room = content.capacity();
    DWORD got = 0;
    DWORD readError = ERROR_SUCCESS;
    content.resize_and_overwrite(room, [&](char* data, std::size_t) {
        const DWORD wanted = static_cast<DWORD>(std::min(room - filled, largestTransfer));
        if (!::ReadFile(from, data + filled, wanted, &got, nullptr)) {
            readError = ::GetLastError();
            got = 0;
        }
        return filled + got;
    });
    // A pipe whose every writer has closed it reports a broken pipe: that is
    // its end of data, not a failure.
    if (readError == ERROR_BROKEN_PIPE) {
        return ReadProgress::endOfData;
    }
    if (readError != ERROR_SUCCESS) {
        return failAt("read", what, win32Message(readError));
    }
    return got == 0 ? ReadProgress::endOfData : ReadProgress::data;
}

Result<void> writeAll(HANDLE to, std::string_view bytes, std::string_view what) {
    while (!bytes.empty()) {
        const DWORD wanted = static_cast<DWORD>(std::min(bytes.size(), largestTransfer));
        DWORD written = 0;
        if (!::WriteFile(to, bytes.data(), wanted, &written, nullptr)) {
            return failAt("write", what, win32Message(::GetLastError()));
        }
        if (written == 0) {
            return fail("short write");
        }
        bytes.remove_prefix(written);
    }
    return {};
}

} // namespace mkc
