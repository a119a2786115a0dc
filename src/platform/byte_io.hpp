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

// Bytes in one block of memory that grows where it lies: on Linux pages
// mapped for it alone, which mremap extends or moves without copying a
// byte; elsewhere realloc, which does the same where it can. A growth of a
// large output thus costs no copy of what it holds.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    [[nodiscard]] std::string_view view() const { return {data_, size_}; }
    // Room for at least `capacity` bytes; false, and unchanged, when the
    // system refuses the memory.
    [[nodiscard]] bool reserve(std::size_t capacity) noexcept;
    // The free room after the bytes, capacity() - size() of them, and the
    // count of those that were then filled.
    [[nodiscard]] char* room() { return data_ + size_; }
    void filled(std::size_t count) { size_ += count; }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The most of a command's output that is kept. No real format or lint run
// comes near it; a child that writes without end must not take the
// machine's memory with it.
inline constexpr std::size_t outputLimit = std::size_t{256} * 1024 * 1024;

// What is read in: `bytes`, grown by the one policy while it stays within
// `limit`. Once it cannot grow (at the limit, or when the system refuses
// the memory for a larger buffer) every further byte is still read, so
// that the writer is never blocked, but dropped and counted.
struct ReadBuffer {
    ByteBuffer bytes;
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

// The free room at the end of `buffer.bytes` that the next read may fill,
// within the limit, after growing the buffer if it is full; none when it
// cannot grow (the read then drops what it reads). Shared by the
// platforms' readSome.
std::size_t roomForNextRead(ReadBuffer& buffer) noexcept;

// Writes every byte, continuing short writes. A write that the system cut
// short without a reason fails with "short write".
Result<void> writeAll(NativeHandle to, std::string_view bytes, std::string_view what);

} // namespace mkc
