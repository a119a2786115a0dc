#include "platform/byte_io.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace mkc {

std::size_t grownCapacity(std::size_t capacity, std::size_t size) {
    constexpr std::size_t pipeWorth = std::size_t{64} * 1024;
    return std::max(capacity * 4, size + pipeWorth);
}

bool tryReserve(std::string& content, std::size_t capacity) {
    try {
        content.reserve(capacity);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

Result<void> readToEnd(NativeHandle from, std::string& content, std::size_t expectedSize,
                       std::string_view what) {
    // One spare byte lets the read that sees the end go without a growth.
    if (!tryReserve(content, content.size() + expectedSize + 1)) {
        return failOutOfMemory(what);
    }
    for (;;) {
        auto progress = readSome(from, content, what);
        if (!progress) {
            return std::unexpected(progress.error());
        }
        if (*progress == ReadProgress::endOfData) {
            return {};
        }
    }
}

} // namespace mkc
