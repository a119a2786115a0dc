#include "platform/byte_io.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

namespace mkc {
namespace {

// A refused allocation (std::bad_alloc) or a size past what a string can
// hold (std::length_error) leaves the buffer as it was.
bool tryReserve(std::string& bytes, std::size_t capacity) noexcept {
    try {
        bytes.reserve(capacity);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::size_t grownCapacity(std::size_t capacity, std::size_t size) {
    constexpr std::size_t pipeWorth = std::size_t{64} * 1024;
    return std::max(capacity * 4, size + pipeWorth);
}

std::size_t roomForNextRead(ReadBuffer& buffer) noexcept {
    // Once a byte was dropped nothing more is kept, so what is kept is
    // always the output's beginning without a gap.
    if (buffer.cutShort()) {
        return 0;
    }
    std::string& bytes = buffer.bytes;
    if (bytes.size() == bytes.capacity() && bytes.size() < buffer.limit) {
        const std::size_t wanted =
            std::min(grownCapacity(bytes.capacity(), bytes.size()), buffer.limit);
        static_cast<void>(tryReserve(bytes, wanted));
    }
    const std::size_t ceiling = std::min(bytes.capacity(), buffer.limit);
    return ceiling > bytes.size() ? ceiling - bytes.size() : 0;
}

Result<void> readToEnd(NativeHandle from, std::string& content, std::size_t expectedSize,
                       std::string_view what) {
    const std::string outOfMemory = std::make_error_code(std::errc::not_enough_memory).message();
    ReadBuffer buffer{std::move(content)};
    // One spare byte lets the read that sees the end go without a growth.
    if (!tryReserve(buffer.bytes, buffer.bytes.size() + expectedSize + 1)) {
        return failAt("read", what, outOfMemory);
    }
    for (;;) {
        auto progress = readSome(from, buffer, what);
        if (!progress) {
            return std::unexpected(progress.error());
        }
        if (buffer.cutShort()) {
            return failAt("read", what, outOfMemory);
        }
        if (*progress == ReadProgress::endOfData) {
            content = std::move(buffer.bytes);
            return {};
        }
    }
}

} // namespace mkc
