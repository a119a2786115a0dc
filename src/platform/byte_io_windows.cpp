#include "platform/byte_io.hpp"
#include "platform/windows_handle.hpp"
#include "platform/windows_text.hpp"

#include <algorithm>
#include <array>

namespace mkc {
namespace {

// ReadFile and WriteFile take a DWORD count; a gigabyte at a time stays
// well inside it.
constexpr std::size_t largestTransfer = std::size_t{1} << 30U;
constexpr std::size_t dropChunk = std::size_t{64} * 1024;

// One read, waited for to its end; false with the reason in GetLastError.
bool readOverlapped(HANDLE from, char* into, DWORD wanted, DWORD& got) {
    const Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) {
        return false;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    if (!::ReadFile(from, into, wanted, nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    return ::GetOverlappedResult(from, &overlapped, &got, TRUE) != 0;
}

} // namespace

Result<ReadProgress> readSome(HANDLE from, ReadBuffer& buffer, std::string_view what) {
    DWORD got = 0;
    DWORD readError = ERROR_SUCCESS;
    // A command's output pipe is opened for overlapped I/O (so that the
    // wait for its data can include the child's exit), and such a handle
    // must be read through an OVERLAPPED: readOverlapped completes it
    // before the return. A file is read at its current position.
    const bool pipe = ::GetFileType(from) == FILE_TYPE_PIPE;
    auto readOnce = [&](char* into, std::size_t size) {
        const DWORD wanted = static_cast<DWORD>(std::min(size, largestTransfer));
        const bool done = pipe ? readOverlapped(from, into, wanted, got)
                               : ::ReadFile(from, into, wanted, &got, nullptr) != 0;
        if (!done) {
            readError = ::GetLastError();
            got = 0;
        }
    };
    if (const std::size_t room = roomForNextRead(buffer); room > 0) {
        readOnce(buffer.bytes.room(), room);
        buffer.bytes.filled(got);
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
    if (got == 0 && !pipe) {
        return ReadProgress::endOfData;
    }
    return ReadProgress::data;
}

namespace {

// A pipe set to PIPE_NOWAIT by whoever gave it to us takes nothing while
// its reader is behind, and WriteFile then succeeds with nothing written:
// the write waits for room rather than losing the rest, as it does for a
// POSIX EAGAIN.
bool isNonBlockingPipe(HANDLE handle) {
    DWORD state = 0;
    return ::GetFileType(handle) == FILE_TYPE_PIPE &&
           ::GetNamedPipeHandleStateW(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) &&
           (state & PIPE_NOWAIT) != 0;
}

} // namespace

Result<void> writeAll(HANDLE to, std::string_view bytes, std::string_view what) {
    while (!bytes.empty()) {
        const DWORD wanted = static_cast<DWORD>(std::min(bytes.size(), largestTransfer));
        DWORD written = 0;
        if (!::WriteFile(to, bytes.data(), wanted, &written, nullptr)) {
            return failAt("write", what, win32Message(::GetLastError()));
        }
        if (written == 0) {
            if (!isNonBlockingPipe(to)) {
                return fail("short write");
            }
            ::Sleep(1); // no wait for room exists for such a pipe
            continue;
        }
        bytes.remove_prefix(written);
    }
    return {};
}

} // namespace mkc
