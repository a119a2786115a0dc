// The one read-to-end and the one write-all of each platform, shared by the
// file, console and process layers (byte_io_posix.cpp, byte_io_windows.cpp).
// `what` names the file or stream in an error: "read <what>: <reason>".
#pragma once

#include "error.hpp"
#include "platform/native_types.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mkc {

// How a buffer that is read into grows: when it is full, to four times its
// capacity, and never by less than a pipe's worth. Fourfold rather than
// doubling halves the copies and page faults of a large output, with the
// same peak (old and new buffer at a growth).
std::size_t grownCapacity(std::size_t capacity, std::size_t size);

// The most of a command's output that is kept. No real format or lint run
// comes near it; a child that writes without end must not take the
// machine's memory with it.
inline constexpr std::size_t outputLimit = std::size_t{256} * 1024 * 1024;

// What is read in: `bytes`, grown by the one policy while it stays within
// `limit`. Once it cannot grow (at the limit, or when the system refuses
// the memory for a larger buffer) every further byte is still read, so
// that the writer is never blocked, but dropped and counted.
struct ReadBuffer {
    std::string bytes;
    std::size_t limit = std::string().max_size();
    std::uint64_t dropped = 0;

    [[nodiscard]] bool cutShort() const { return dropped > 0; }
    // Every byte read into it, kept or dropped.
    [[nodiscard]] std::uint64_t total() const { return bytes.size() + dropped; }
};

// The outcome of one read into the free room of a buffer.
enum class ReadProgress {
    data,      // some bytes were read (kept, or dropped once the buffer is cut short)
    endOfData, // end of file, or every writer of a pipe has closed it
    noDataYet, // a non-blocking pipe that holds nothing at the moment
};

// One read, appended to `buffer` after growing it by the one policy when
// it has no free room left. The free room is not zero-filled first: the
// read writes every byte that is kept.
Result<ReadProgress> readSome(NativeHandle from, ReadBuffer& buffer, std::string_view what);

// Reads until the end. `expectedSize` sizes the buffer up front, so that a
// file read whole is one read plus the one that sees its end. A buffer that
// cannot grow fails the read with the system's "out of memory" reason.
Result<void> readToEnd(NativeHandle from, std::string& content, std::size_t expectedSize,
                       std::string_view what);

// The free room at the end of `buffer.bytes` that the next read may fill,
// within the limit, after growing the buffer if it is full; none when it
// cannot grow (the read then drops what it reads). Shared by the
// platforms' readSome.
std::size_t roomForNextRead(ReadBuffer& buffer) noexcept;

// Writes every byte, continuing short writes. A write that the system cut
// short without a reason fails with "short write".
Result<void> writeAll(NativeHandle to, std::string_view bytes, std::string_view what);

} // namespace mkc
