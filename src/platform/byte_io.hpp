// The one read-to-end and the one write-all of each platform, shared by the
// file, console and process layers (byte_io_posix.cpp, byte_io_windows.cpp).
// `what` names the file or stream in an error: "read <what>: <reason>".
#pragma once

#include "error.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace mkc {

#ifdef _WIN32
using NativeHandle = HANDLE;
#else
using NativeHandle = int;
#endif

// How a buffer that is read into grows: when it is full, to four times its
// capacity, and never by less than a pipe's worth. Fourfold rather than
// doubling halves the copies and page faults of a large output, with the
// same peak (old and new buffer at a growth).
std::size_t grownCapacity(std::size_t capacity, std::size_t size);

// Makes room for `capacity` bytes in all. False when the memory for it cannot
// be had: a read then fails as the system's own "out of memory" rather than
// ending the program.
[[nodiscard]] bool tryReserve(std::string& content, std::size_t capacity);

// "read <what>: <the system's text for running out of memory>".
std::unexpected<Error> failOutOfMemory(std::string_view what);

// The outcome of one read into the free room of a buffer.
enum class ReadProgress {
    data,      // some bytes were appended
    endOfData, // end of file, or every writer of a pipe has closed it
};

// One read, appended to `content` after growing it by the one policy when
// it has no free room left. The free room is not zero-filled first: the
// read writes every byte that is kept.
Result<ReadProgress> readSome(NativeHandle from, std::string& content, std::string_view what);

// Reads until the end. `expectedSize` sizes the buffer up front, so that a
// file read whole is one read plus the one that sees its end.
Result<void> readToEnd(NativeHandle from, std::string& content, std::size_t expectedSize,
                       std::string_view what);

// Writes every byte, continuing short writes. A write that the system cut
// short without a reason fails with "short write".
Result<void> writeAll(NativeHandle to, std::string_view bytes, std::string_view what);

} // namespace mkc
