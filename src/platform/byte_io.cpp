#include "platform/byte_io.hpp"

#include <algorithm>

namespace mkc {

std::size_t grownCapacity(std::size_t capacity, std::size_t size) {
    constexpr std::size_t pipeWorth = std::size_t{64} * 1024;
    return std::max(capacity * 4, size + pipeWorth);
}

Result<void> readToEnd(NativeHandle from, std::string& content, std::size_t expectedSize,
                       std::string_view what) {
    // One spare byte lets the read that sees the end go without a growth.
    content.reserve(content.size() + expectedSize + 1);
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
