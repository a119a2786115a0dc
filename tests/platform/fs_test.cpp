#include "main_index/main_index.hpp"
#include "platform/fs.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace mkc {
namespace {

using testing_support::ScratchDirectory;
using testing_support::writeBytes;
namespace fs = std::filesystem;

TEST(ReadWholeFile, ReturnsExactlyTheBytes) {
    std::string large(1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 31 % 256);
    }
    const std::string cases[] = {
        "",
        "x",
        std::string("a\0b\r\n\xef\xbb\xbf", 8),
        large,
    };
    ScratchDirectory root;
    const std::string path = (root.path() / "index.ts").string();
    for (const std::string& bytes : cases) {
        writeBytes(path, bytes);
        auto content = readWholeFile(path);
        ASSERT_TRUE(content) << content.error().text;
        EXPECT_EQ(*content, bytes) << "a file of " << bytes.size() << " bytes";
    }
}

// The main index is held in one buffer: the export line goes in front of
// the bytes read without moving them to another allocation.
TEST(ReadWholeFile, SpareCapacityTakesTheExportLineWithoutReallocating) {
    ScratchDirectory root;
    const std::string path = (root.path() / "index.ts").string();
    const std::string line = "export * from './card'";
    for (const std::size_t size : {0UL, 100UL, 1024UL * 1024UL}) {
        writeBytes(path, std::string(size, 'x'));
        auto content = readWholeFile(path, line.size() + 1);
        ASSERT_TRUE(content) << content.error().text;
        const char* buffer = content->data();
        ASSERT_TRUE(addExportLine(*content, line));
        EXPECT_EQ(content->data(), buffer) << "an index of " << size << " bytes";
        EXPECT_EQ(content->size(), size + line.size() + 1);
    }
}

// Files of /proc report size 0 and have content: the buffer sized by fstat
// must grow until the read reaches the real end.
TEST(ReadWholeFile, ReadsPastASizeThatIsTooSmall) {
    const fs::path status = "/proc/self/status";
    if (!fs::exists(status)) {
        GTEST_SKIP() << "no " << status;
    }
    auto content = readWholeFile(status.string());
    ASSERT_TRUE(content) << content.error().text;
    EXPECT_GT(content->size(), 64U);
    EXPECT_EQ(content->rfind("Name:", 0), 0U);
    EXPECT_EQ(content->back(), '\n');
}

#ifndef _WIN32
// The reason is the system's own text, which differs on Windows.
TEST(ReadWholeFile, NamesTheOperationAndPathOfAFailure) {
    ScratchDirectory root;
    const std::string missing = (root.path() / "missing" / "index.ts").string();
    auto content = readWholeFile(missing);
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().text, "open " + missing + ": No such file or directory");
}
#endif

} // namespace
} // namespace mkc
