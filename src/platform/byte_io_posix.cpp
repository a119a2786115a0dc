#include "platform/byte_io.hpp"

#include <cerrno>
#include <unistd.h>

namespace mkc {

std::unexpected<Error> failOutOfMemory(std::string_view what) {
    return failAt("read", what, errnoReason(ENOMEM));
}

Result<ReadProgress> readSome(int from, std::string& content, std::string_view what) {
    if (content.size() == content.capacity() &&
        !tryReserve(content, grownCapacity(content.capacity(), content.size()))) {
        return failOutOfMemory(what);
    }
    const std::size_t filled = content.size();
    // Only the capacity asked for is used: libstdc++ 12 may pass a larger
    // size to the callback when it reallocates.
    const std::size_t room = content.capacity();
    ssize_t got = 0;
    int readError = 0;
    content.resize_and_overwrite(room, [&](char* data, std::size_t) {
        do {
            got = ::read(from, data + filled, room - filled);
        } while (got < 0 && errno == EINTR);
        readError = errno;
        return got > 0 ? filled + static_cast<std::size_t>(got) : filled;
    });
    if (got < 0) {
        return failAt("read", what, errnoReason(readError));
    }
    return got == 0 ? ReadProgress::endOfData : ReadProgress::data;
}

Result<void> writeAll(int to, std::string_view bytes, std::string_view what) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(to, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failAt("write", what, errnoReason(errno));
        }
        if (written == 0) {
            return fail("short write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace mkc
