#include "platform/byte_io.hpp"
#include "platform/retry.hpp"

#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace mkc {
namespace {

constexpr std::size_t dropChunk = std::size_t{64} * 1024;

// One read(2), continued over interruptions: the count, or -1 with the
// reason in `error`.
ssize_t readOnce(int from, char* into, std::size_t size, int& error) {
    const ssize_t got = retryAfterSignal(-1, ::read, from, into, size);
    error = got < 0 ? errno : 0;
    return got;
}

// A descriptor opened non-blocking by whoever gave it to us (a parent's
// standard output, say) takes nothing while its reader is behind: the
// write waits until it can take more, rather than losing the rest. 0, or
// the reason the wait failed.
int untilWritable(int to) {
    pollfd watched{to, POLLOUT, 0};
    return retryAfterSignal(-1, ::poll, &watched, nfds_t{1}, -1) < 0 ? errno : 0;
}

} // namespace

Result<ReadProgress> readSome(int from, ReadBuffer& buffer, std::string_view what) {
    ssize_t got = 0;
    int readError = 0;
    if (const std::size_t room = roomForNextRead(buffer); room > 0) {
        got = readOnce(from, buffer.bytes.room(), room, readError);
        buffer.bytes.filled(got > 0 ? static_cast<std::size_t>(got) : 0);
    } else {
        // Past what can be kept: read on, so that the writer never blocks.
        std::array<char, dropChunk> discard; // NOLINT(cppcoreguidelines-pro-type-member-init)
        got = readOnce(from, discard.data(), discard.size(), readError);
        buffer.dropped += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    }
    if (got < 0) {
        if (readError == EAGAIN || readError == EWOULDBLOCK) {
            return ReadProgress::noDataYet;
        }
        return failAt("read", what, errnoReason(readError));
    }
    return got == 0 ? ReadProgress::endOfData : ReadProgress::data;
}

Result<void> writeAll(int to, std::string_view bytes, std::string_view what) {
    while (!bytes.empty()) {
        const ssize_t written = retryAfterSignal(-1, ::write, to, bytes.data(), bytes.size());
        if (written < 0) {
            int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                error = untilWritable(to);
                if (error == 0) {
                    continue;
                }
            }
            return failAt("write", what, errnoReason(error));
        }
        if (written == 0) {
            return fail("short write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace mkc
