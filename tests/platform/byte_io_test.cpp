#include "platform/byte_io.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include "platform/windows_handle.hpp"
#else
#include "platform/posix_descriptor.hpp"

#include <fcntl.h>
#include <unistd.h>
#endif

namespace mkc {
namespace {

// Reads the piece into the buffer the way a command's output is read, by
// readSome to the end, from a file that holds it.
void readPiece(ReadBuffer& buffer, const std::string& piece) {
    const testing_support::ScratchDirectory scratch;
    const auto path = scratch.path() / "piece";
    testing_support::writeBytes(path, piece);
#ifdef _WIN32
    const Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
#endif
    ASSERT_TRUE(file.valid());
    for (;;) {
        auto progress = readSome(file.get(), buffer, "piece");
        ASSERT_TRUE(progress) << progress.error().text;
        if (*progress == ReadProgress::endOfData) {
            return;
        }
    }
}

// What is kept is the output's beginning, up to the limit exactly; what
// comes past it is counted, never kept, even if it would fit later.
TEST(ReadBuffer, KeepsTheBeginningUpToTheLimitAndCountsTheRest) {
    struct Case {
        std::size_t limit;
        std::vector<std::string> pieces;
        std::string kept;
        std::uint64_t dropped;
    };
    const Case cases[] = {
        {10, {"12345", "67890"}, "1234567890", 0},
        {10, {"12345", "678901"}, "1234567890", 1},
        {10, {"1234567890", "x", "yz"}, "1234567890", 3},
        {3, {"12345", ""}, "123", 2},
        {0, {"x"}, "", 1},
    };
    for (const Case& c : cases) {
        ReadBuffer buffer{.bytes = {}, .limit = c.limit};
        for (const std::string& piece : c.pieces) {
            readPiece(buffer, piece);
        }
        EXPECT_EQ(buffer.bytes.view(), c.kept) << "limit " << c.limit;
        EXPECT_EQ(buffer.dropped, c.dropped) << "limit " << c.limit;
        EXPECT_EQ(buffer.cutShort(), c.dropped > 0);
        EXPECT_EQ(buffer.total(), c.kept.size() + c.dropped);
    }
}

TEST(ReadBuffer, GrowsPastManyGrowthsWithoutALimit) {
    ReadBuffer buffer;
    const std::string block(100000, 'b');
    for (int i = 0; i < 50; ++i) {
        readPiece(buffer, block);
    }
    EXPECT_EQ(buffer.bytes.size(), 50 * block.size());
    EXPECT_FALSE(buffer.cutShort());
}

#ifndef _WIN32
// A pipe read past the limit is still read to its end, so a writer never
// blocks; an empty non-blocking pipe says so rather than failing.
TEST(ReadSome, ReadsOnPastTheLimitAndReportsAnEmptyNonBlockingPipe) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    const std::string written(100, 'p');
    ASSERT_EQ(::write(ends[1], written.data(), written.size()), 100);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);

    ReadBuffer buffer{.bytes = {}, .limit = 64};
    std::vector<ReadProgress> seen;
    for (int reads = 0; reads < 10; ++reads) {
        auto progress = readSome(ends[0], buffer, "pipe");
        ASSERT_TRUE(progress) << progress.error().text;
        seen.push_back(*progress);
        if (*progress == ReadProgress::noDataYet) {
            break;
        }
    }
    EXPECT_EQ(seen.back(), ReadProgress::noDataYet);
    EXPECT_EQ(buffer.bytes.view(), std::string(64, 'p'));
    EXPECT_EQ(buffer.dropped, 36U);

    ::close(ends[1]);
    auto atEnd = readSome(ends[0], buffer, "pipe");
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(*atEnd, ReadProgress::endOfData);
    ::close(ends[0]);
}
#endif

} // namespace
} // namespace mkc
