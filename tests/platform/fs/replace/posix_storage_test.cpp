// The calls that differ between Linux and macOS, through the one function
// each has: the same expectations on both systems.
#include "platform/fs/replace/posix_storage.hpp"
#include "test_support.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace mkc {
namespace {

using testing_support::readBytes;
using testing_support::ScratchDirectory;
using testing_support::writeBytes;
namespace fs = std::filesystem;

// The extended-attribute calls; macOS's take a position and options more.
int setAttribute(int file, const char* name, const std::string& value) {
#ifdef __APPLE__
    return ::fsetxattr(file, name, value.data(), value.size(), 0, 0);
#else
    return ::fsetxattr(file, name, value.data(), value.size(), 0);
#endif
}

std::string attribute(int file, const char* name) {
    std::string value(64, '\0');
#ifdef __APPLE__
    const ssize_t got = ::fgetxattr(file, name, value.data(), value.size(), 0, 0);
#else
    const ssize_t got = ::fgetxattr(file, name, value.data(), value.size());
#endif
    value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return value;
}

class PosixStorageTest : public ::testing::Test {
  protected:
    int openFile(const fs::path& path, int flags) {
        const int file = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        EXPECT_GE(file, 0) << path << ": " << std::strerror(errno);
        opened_.push_back(file);
        return file;
    }
    void TearDown() override {
        for (const int file : opened_) {
            ::close(file);
        }
    }

    ScratchDirectory scratch_;
    std::vector<int> opened_;
};

// The size a full disk would refuse is reserved before a byte is written:
// the old bytes stay, the new ones read as zeros until they are written,
// and the file is as long as it will be.
TEST_F(PosixStorageTest, ReservingAheadKeepsTheOldBytesAndSetsTheNewSize) {
    const fs::path path = scratch_.path() / "index.ts";
    const std::string old = "export * from './button'\n";
    writeBytes(path, old);
    const int file = openFile(path, O_RDWR);
    const auto oldSize = static_cast<off_t>(old.size());
    const off_t newSize = oldSize + 70000; // more than a block of any file system here
    const int error = reserveAhead(file, oldSize, newSize);
    if (error == EOPNOTSUPP) {
        GTEST_SKIP() << "this file system cannot reserve ahead; the caller writes zeros instead";
    }
    ASSERT_EQ(error, 0) << std::strerror(error);
    struct stat status {};
    ASSERT_EQ(::fstat(file, &status), 0);
    EXPECT_EQ(status.st_size, newSize);
    EXPECT_GE(status.st_blocks * 512, newSize); // allocated, not a hole
    const std::string bytes = readBytes(path);
    EXPECT_EQ(bytes.substr(0, old.size()), old);
    EXPECT_EQ(bytes.substr(old.size()), std::string(70000, '\0'));
    EXPECT_EQ(syncToStorage(file), 0);
}

// Where every attribute can be set on the new file it carries them all;
// where one cannot (here: onto a pipe), the copy says so, and the caller
// writes the file in place instead, which keeps them.
TEST_F(PosixStorageTest, ExtendedAttributesAreCopiedOrTheCopySaysItFailed) {
    const fs::path from = scratch_.path() / "index.ts";
    writeBytes(from, "old\n");
    const int original = openFile(from, O_RDWR);
    if (setAttribute(original, "user.origin", "kept") != 0) {
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    const int copy = openFile(scratch_.path() / "copy", O_RDWR | O_CREAT);
    ASSERT_TRUE(copyExtendedAttributes(original, copy));
    EXPECT_EQ(attribute(copy, "user.origin"), "kept");

    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe(ends.data()), 0);
    opened_.insert(opened_.end(), ends.begin(), ends.end());
    EXPECT_FALSE(copyExtendedAttributes(original, ends[1]));
}

// What the new file has and the original lacks does not stay: on Linux a
// default ACL of the directory arrives this way.
TEST_F(PosixStorageTest, TheCopyHasNoAttributeTheOriginalLacks) {
    writeBytes(scratch_.path() / "index.ts", "old\n");
    const int original = openFile(scratch_.path() / "index.ts", O_RDWR);
    const int copy = openFile(scratch_.path() / "copy", O_RDWR | O_CREAT);
    if (setAttribute(original, "user.origin", "kept") != 0 ||
        setAttribute(copy, "user.stale", "inherited") != 0) {
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    ASSERT_TRUE(copyExtendedAttributes(original, copy));
    EXPECT_EQ(attribute(copy, "user.origin"), "kept");
    EXPECT_EQ(attribute(copy, "user.stale"), "");
}

TEST_F(PosixStorageTest, AFileWithoutAttributesHasNothingToLose) {
    writeBytes(scratch_.path() / "plain", "old\n");
    const int original = openFile(scratch_.path() / "plain", O_RDONLY);
    const int copy = openFile(scratch_.path() / "copy", O_RDWR | O_CREAT);
    EXPECT_TRUE(copyExtendedAttributes(original, copy));
}

} // namespace
} // namespace mkc
