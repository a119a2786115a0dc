#include "main_index/chunked_search.hpp"

#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <string>
#include <vector>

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

const char* nameOf(SearchPath path) {
    return path == SearchPath::avx2 ? "avx2" : "baseline";
}

// Within one chunk, starts are looked at sixteen or thirty-two at a time,
// then one by one at the end: texts shorter and longer than a vector, at
// every offset, and near misses (the first and the last byte right, one
// between wrong) that must not count; on every path this machine has, and
// through the chunked search, which takes the widest.
TEST(ChunkedSearch, FindsTextsOfEveryLengthAtEveryOffsetOfAChunk) {
    const std::vector<SearchPath> paths = searchPathsHere();
    ASSERT_EQ(paths.front(), SearchPath::baseline);
    for (const SearchPath path : paths) {
        std::cout << "search path here: " << nameOf(path) << "\n";
    }
    const std::string longText =
        std::string(line) + "\n" + std::string(line) + "\n" + std::string(line);
    for (const std::size_t length :
         std::initializer_list<std::size_t>{1, 2, 3, 15, 16, 17, 23, 31, 32, 33, 47}) {
        const std::string text = longText.substr(longText.size() - length);
        for (const std::size_t size : {length, length + 15, length + 16, length + 31, length + 32,
                                       length + 33, std::size_t{80}, std::size_t{130}}) {
            for (std::size_t offset = 0; offset + length <= size; ++offset) {
                std::string content(size, '.');
                content.replace(offset, length, text);
                const std::string where = std::to_string(length) + " bytes at " +
                                          std::to_string(offset) + " of " + std::to_string(size);
                EXPECT_TRUE(foundInChunks(text, content, size)) << where;
                for (const SearchPath path : paths) {
                    EXPECT_TRUE(containsTextOn(path, content, text))
                        << nameOf(path) << ", " << where;
                }
                if (length >= 3) {
                    content[offset + length / 2] ^= 0x20;
                    EXPECT_FALSE(foundInChunks(text, content, size)) << "a near miss of " << where;
                    for (const SearchPath path : paths) {
                        EXPECT_FALSE(containsTextOn(path, content, text))
                            << nameOf(path) << ", a near miss of " << where;
                    }
                }
            }
        }
    }
}

// Every path gives the same answer as a search of the whole on content
// with many starts that a vector keeps (the first and the last byte right)
// and few that match.
TEST(ChunkedSearch, EveryPathAgreesOnRandomContent) {
    std::mt19937 random(20270105);
    const std::string_view text = "a..b";
    for (int round = 0; round < 3000; ++round) {
        std::string content(random() % 200, '.');
        for (char& byte : content) {
            byte = "ab."[random() % 3];
        }
        const bool whole = content.find(text) != std::string::npos;
        for (const SearchPath path : searchPathsHere()) {
            EXPECT_EQ(containsTextOn(path, content, text), whole)
                << nameOf(path) << ": " << content;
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
