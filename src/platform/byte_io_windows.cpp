#include "platform/byte_io.hpp"
#include "platform/windows_text.hpp"

#include <algorithm>
#include <array>

namespace mkc {
namespace {

// ReadFile and WriteFile take a DWORD count; a gigabyte at a time stays
// well inside it.
constexpr std::size_t largestTransfer = std::size_t{1} << 30U;
constexpr std::size_t dropChunk = std::size_t{64} * 1024;

} // namespace

Result<ReadProgress> readSome(HANDLE from, ReadBuffer& buffer, std::string_view what) {
    DWORD got = 0;
    DWORD readError = ERROR_SUCCESS;
    auto readOnce = [&](char* into, std::size_t size) {
        const DWORD wanted = static_cast<DWORD>(std::min(size, largestTransfer));
        if (!::ReadFile(from, into, wanted, &got, nullptr)) {
            readError = ::GetLastError();
            got = 0;
        }
    };
    if (const std::size_t room = makeRoom(buffer); room > 0) {
        std::string& content = buffer.bytes;
        const std::size_t filled = content.size();
        content.resize_and_overwrite(filled + room, [&](char* data, std::size_t) {
            readOnce(data + filled, room);
            return filled + got;
        });
    } else {
        // Past what can be kept: read on, so that the writer never blocks.
        std::array<char, dropChunk> discard; // NOLINT(cppcoreguidelines-pro-type-member-init)
        readOnce(discard.data(), discard.size());
        buffer.dropped += got;
    }
    // A pipe whose every writer has closed it reports a broken pipe: that is
    // its end of data, not a failure.
    if (readError == ERROR_BROKEN_PIPE) {
        return ReadProgress::endOfData;
    }
    if (readError != ERROR_SUCCESS) {
        return failAt("read", what, win32Message(readError));
    }
    // A writer's zero-length write reads as zero bytes on a pipe; only a
    // file ends that way.
    if (got == 0 && ::GetFileType(from) != FILE_TYPE_PIPE) {
        return ReadProgress::endOfData;
    }
    return ReadProgress::data;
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
