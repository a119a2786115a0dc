// The lock on the main index belongs to the file, whatever name a run
// reached it by, and a lock taken before a rename replaced the file is not
// the new file's.
#include "platform/fs/replace/file_lock.hpp"
#include "platform/windows_handle.hpp"
#include "test_support.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <windows.h>

namespace mkc {
namespace {

using testing_support::ScratchDirectory;
using testing_support::writeBytes;
namespace fs = std::filesystem;

// A directory held as a run holds the target directory.
Handle heldDirectory(const fs::path& path) {
    return Handle(
        ::CreateFileW(path.wstring().c_str(),
                      FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                      shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

Handle openedForItsAttributes(const fs::path& path) {
    return Handle(::CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                OPEN_EXISTING, 0, nullptr));
}

// src/a/index.ts, with a second hard link src/b/index.ts, and another file.
class FileLockOnWindows : public ::testing::Test {
  protected:
    FileLockOnWindows() {
        fs::create_directories(at("src/a"));
        fs::create_directories(at("src/b"));
        writeBytes(at("src/a/index.ts"), "export * from './button'\n");
        writeBytes(at("other.ts"), "export * from './button'\n");
        fs::create_hard_link(at("src/a/index.ts"), at("src/b/index.ts"));
        a_ = heldDirectory(at("src/a"));
        b_ = heldDirectory(at("src/b"));
    }
    [[nodiscard]] fs::path at(const fs::path& relative) const { return root_.path() / relative; }

    ScratchDirectory root_;
    Handle a_;
    Handle b_;
};

TEST_F(FileLockOnWindows, IsForTheFileWhicheverNameLedToIt) {
    ASSERT_TRUE(a_.valid());
    auto lock = FileLock::beforeOpening(a_.get(), L"index.ts", "src/a/index.ts");
    ASSERT_TRUE(lock) << lock.error().text;
    struct Case {
        std::string name;
        bool isFor;
    };
    const Case beforeTheRename[] = {
        {"src/a/index.ts", true}, {"src/b/index.ts", true}, {"other.ts", false}};
    for (const Case& c : beforeTheRename) {
        const Handle file = openedForItsAttributes(at(c.name));
        ASSERT_TRUE(file.valid()) << c.name;
        EXPECT_EQ(lock->isFor(file.get()), c.isFor) << c.name;
    }
    // Another run's rename gives the name a new file; the other link keeps
    // the old one.
    writeBytes(at("src/a/replacement.ts"), "export * from './card'\n");
    ASSERT_TRUE(::MoveFileExW(at("src/a/replacement.ts").wstring().c_str(),
                              at("src/a/index.ts").wstring().c_str(), MOVEFILE_REPLACE_EXISTING));
    const Case afterTheRename[] = {{"src/a/index.ts", false}, {"src/b/index.ts", true}};
    for (const Case& c : afterTheRename) {
        const Handle file = openedForItsAttributes(at(c.name));
        ASSERT_TRUE(file.valid()) << c.name;
        EXPECT_EQ(lock->isFor(file.get()), c.isFor) << c.name << " after the rename";
    }
}

// A run through the other name waits until the first lets go. Judged by
// the order: the second lock is had only after the first was released (on
// a machine too slow to start the second before the release, the case
// shows less).
TEST_F(FileLockOnWindows, TwoNamesOfOneFileTakeTurns) {
    ASSERT_TRUE(a_.valid() && b_.valid());
    auto first = FileLock::beforeOpening(a_.get(), L"index.ts", "src/a/index.ts");
    ASSERT_TRUE(first) << first.error().text;
    std::optional<FileLock> held(std::move(*first));
    std::atomic<bool> released = false;
    bool hadWhileHeld = false;
    std::thread second([&] {
        auto lock = FileLock::beforeOpening(b_.get(), L"index.ts", "src/b/index.ts");
        hadWhileHeld = !released.load();
        EXPECT_TRUE(lock) << lock.error().text;
    });
    ::Sleep(200);
    released = true;
    held.reset();
    second.join();
    EXPECT_FALSE(hadWhileHeld) << "both names held the lock at once";
}

} // namespace
} // namespace mkc
