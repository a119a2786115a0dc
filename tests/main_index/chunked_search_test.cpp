#include "main_index/chunked_search.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace mkc {
namespace {

constexpr std::string_view line = "export * from './card'";

// Content split into chunks of `chunkSize` bytes (the last one shorter),
// fed in order: whether the search found the text.
bool foundInChunks(std::string_view text, std::string_view content, std::size_t chunkSize) {
    ChunkedSearch search(text);
    for (std::size_t at = 0; at < content.size(); at += chunkSize) {
        search.take(content.substr(at, chunkSize));
    }
    return search.found();
}

// Filler that holds every proper prefix of the line again and again, so
// that a search that forgets the tail, or keeps one byte too few, misses.
std::string fillerOf(std::size_t size) {
    std::string filler;
    for (std::size_t prefix = 1; filler.size() < size; prefix = prefix % (line.size() - 1) + 1) {
        filler.append(line.substr(0, prefix));
    }
    filler.resize(size);
    return filler;
}

TEST(ChunkedSearch, FindsTheLineAtEveryOffsetAcrossAChunkBoundary) {
    for (const std::size_t chunkSize : {std::size_t{1}, std::size_t{7}, line.size() - 1,
                                        line.size(), line.size() + 1, std::size_t{64}}) {
        const std::size_t size = 3 * chunkSize + 2 * line.size();
        ASSERT_FALSE(foundInChunks(line, fillerOf(size), chunkSize));
        for (std::size_t offset = 0; offset + line.size() <= size; ++offset) {
            std::string content = fillerOf(size);
            content.replace(offset, line.size(), line);
            EXPECT_TRUE(foundInChunks(line, content, chunkSize))
                << "chunks of " << chunkSize << ", the line at " << offset;
        }
    }
}

TEST(ChunkedSearch, TellsShortAndEdgeContent) {
    struct Case {
        std::string_view name;
        std::string content;
        bool found;
    };
    const std::string shortOfOneByte(line.substr(0, line.size() - 1));
    const Case cases[] = {
        {"empty", "", false},
        {"shorter than the line", shortOfOneByte, false},
        {"the line alone", std::string(line), true},
        {"the line at the very start", std::string(line) + "\nx", true},
        {"the line at the very end", "x\n" + std::string(line), true},
        {"the line without its last byte at the end", "x\n" + shortOfOneByte, false},
        {"the line without its first byte", "x" + std::string(line.substr(1)), false},
    };
    for (const Case& c : cases) {
        for (const std::size_t chunkSize : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
            EXPECT_EQ(foundInChunks(line, c.content, chunkSize), c.found)
                << c.name << ", chunks of " << chunkSize;
        }
    }
}

TEST(ChunkedSearch, TextsOfOneByteAndNoneAndEmptyChunks) {
    EXPECT_TRUE(foundInChunks("", "", 1)) << "an empty text is in anything";
    EXPECT_TRUE(foundInChunks("x", "abx", 1));
    EXPECT_FALSE(foundInChunks("x", "abc", 2));
    ChunkedSearch search(line);
    search.take(line.substr(0, 5));
    search.take("");
    EXPECT_TRUE(search.take(line.substr(5)));
}

// Within one chunk, starts are looked at sixteen at a time, then one by
// one at the end: texts shorter and longer than sixteen bytes, at every
// offset, and near misses (the first and the last byte right, one between
// wrong) that must not count.
TEST(ChunkedSearch, FindsTextsOfEveryLengthAtEveryOffsetOfAChunk) {
    const std::string longText =
        std::string(line) + "\n" + std::string(line) + "\n" + std::string(line);
    for (const std::size_t length :
         std::initializer_list<std::size_t>{1, 2, 3, 15, 16, 17, 23, 33, 47}) {
        const std::string text = longText.substr(longText.size() - length);
        for (const std::size_t size : {length, length + 15, length + 16, std::size_t{80}}) {
            for (std::size_t offset = 0; offset + length <= size; ++offset) {
                std::string content(size, '.');
                content.replace(offset, length, text);
                EXPECT_TRUE(foundInChunks(text, content, size))
                    << length << " bytes at " << offset << " of " << size;
                if (length >= 3) {
                    content[offset + length / 2] ^= 0x20;
                    EXPECT_FALSE(foundInChunks(text, content, size))
                        << "a near miss of " << length << " bytes at " << offset << " of " << size;
                }
            }
        }
    }
}

// Random content over a small alphabet and random chunk sizes agree with a
// search of the whole: the seed is fixed, so a failure comes back.
TEST(ChunkedSearch, AgreesWithAWholeSearchOnRandomSplits) {
    std::mt19937 random(20261230);
    const std::string_view text = "abab";
    for (int round = 0; round < 2000; ++round) {
        std::string content(random() % 40, 'a');
        for (char& byte : content) {
            byte = static_cast<char>('a' + random() % 2);
        }
        ChunkedSearch search(text);
        for (std::size_t at = 0; at < content.size();) {
            const std::size_t size = random() % 6;
            search.take(std::string_view(content).substr(at, size));
            at += size;
        }
        EXPECT_EQ(search.found(), content.find(text) != std::string::npos) << content;
    }
}

} // namespace
} // namespace mkc
