/*
 * Manages the single memory block behind ByteBuffer and decides how much the next read may fill. A
 * reader calls roomForNextRead, which enlarges a full buffer by way of grownCapacity and reserve,
 * then writes into room() and reports the count through filled(). On Linux the block is mapped, so
 * it is released with munmap and its exact capacity; elsewhere realloc pairs with free.
 */
#include "platform/byte_io.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace mkc {
#ifdef __linux__
namespace {

// With 4096-byte pages, 65536 stays as it is and 65537 becomes 69632.
std::size_t roundedToPages(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace
#endif

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        // Takes the old block along, so that its destructor frees it at the end of this scope.
        ByteBuffer released(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() {
#ifdef __linux__
    if (data_ != nullptr) {
        ::munmap(data_, capacity_);
    }
#else
    std::free(data_);
#endif
}

bool ByteBuffer::reserve(std::size_t capacity) noexcept {
    if (capacity <= capacity_) {
        return true;
    }
#ifdef __linux__
    // Keeps the rounding up to whole pages from wrapping around to a small number.
    if (capacity > std::numeric_limits<std::size_t>::max() / 2) {
        return false;
    }
    capacity = roundedToPages(capacity);
    void* grown = data_ == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        return false;
    }
#else
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) {
        return false;
    }
#endif
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return true;
}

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
    ByteBuffer& bytes = buffer.bytes;
    if (bytes.size() == bytes.capacity() && bytes.size() < buffer.limit) {
        // An empty buffer gets 64 KiB, a full one of 64 KiB gets 256 KiB, and the limit caps both.
        const std::size_t wanted =
            std::min(grownCapacity(bytes.capacity(), bytes.size()), buffer.limit);
        static_cast<void>(bytes.reserve(wanted));
    }
    // Page rounding can lift the capacity above the limit, so the limit is applied again; after a
    // refused growth this leaves no room.
    const std::size_t ceiling = std::min(bytes.capacity(), buffer.limit);
    return ceiling > bytes.size() ? ceiling - bytes.size() : 0;
}

} // namespace mkc
