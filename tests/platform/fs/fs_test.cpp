#include "platform/fs/fs.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace mkc {
namespace {

using testing_support::readBytes;
using testing_support::ScratchDirectory;
using testing_support::writeBytes;
namespace fs = std::filesystem;

// Where `relative` leads below the directory `typed`, named as `shown`.
Result<Place> placeAt(const std::string& typed, const std::string& relative,
                      const std::string& shown) {
    auto directory = openTypedDirectory(typed, "open", shown);
    if (!directory) {
        return std::unexpected(directory.error());
    }
    return placeBelow(*directory, relative, LastLink::followed, "open", shown);
}

Result<Place> placeOf(const fs::path& path) {
    return placeAt(path.parent_path().string(), path.filename().string(), path.string());
}

// What a replacement asked of its caller, in order.
class RecordingHooks final : public ReplacementHooks {
  public:
    void noticeLongWait(std::string_view /*shownPath*/) const override {
        events_.push_back("wait");
    }
    void holdInterruptions() const override { events_.push_back("hold"); }
    void releaseInterruptions() const override { events_.push_back("release"); }
    void guardCopy(NativeHandle /*directory*/, const NativePath& /*name*/) const override {
        events_.push_back("guard");
    }
    void unguardCopy() const override { events_.push_back("unguard"); }
    [[nodiscard]] const std::vector<std::string>& events() const { return events_; }

  private:
    mutable std::vector<std::string> events_;
};

Result<void> prependTo(const fs::path& path, std::string_view head, const ContentScan& scan,
                       std::string_view keptFirst = {},
                       const ReplacementHooks& hooks = RecordingHooks()) {
    auto place = placeOf(path);
    if (!place) {
        return std::unexpected(place.error());
    }
    return prependToFile(*place, head, scan, keptFirst, hooks);
}

// The content a file has as prependToFile sees it, chunk after chunk, with
// nothing written.
Result<std::string> contentSeenAt(const std::string& path) {
    std::string seen;
    auto done = prependTo(path, "", [&seen](std::string_view chunk) {
        seen.append(chunk);
        return false;
    });
    if (!done) {
        return std::unexpected(done.error());
    }
    return seen;
}

Result<void> prependHead(const std::string& path) {
    return prependTo(path, "head\n", [](std::string_view) { return false; });
}

// Sizes around the chunks that the content is read, copied and moved in,
// through a rename and, with a second link to the file, in place.
TEST(PrependToFile, SeesAndKeepsExactlyTheBytes) {
    const std::size_t chunk = 256 * 1024;
    std::vector<std::string> cases = {"", "x", std::string("a\0b\r\n\xef\xbb\xbf", 8)};
    for (const std::size_t size : {chunk - 1, chunk, chunk + 1, 4 * chunk + 7}) {
        std::string large(size, '\0');
        for (std::size_t i = 0; i < large.size(); ++i) {
            large[i] = static_cast<char>(i * 31 % 251);
        }
        cases.push_back(std::move(large));
    }
    ScratchDirectory root;
    const std::string path = (root.path() / "index.ts").string();
    for (const bool linked : {false, true}) {
        for (const std::string& bytes : cases) {
            fs::remove(root.path() / "link");
            writeBytes(path, bytes);
            if (linked) {
                fs::create_hard_link(path, root.path() / "link");
            }
            auto content = contentSeenAt(path);
            ASSERT_TRUE(content) << content.error().text;
            EXPECT_EQ(*content, bytes) << "a file of " << bytes.size() << " bytes";
            auto prepended = prependHead(path);
            ASSERT_TRUE(prepended) << prepended.error().text;
            EXPECT_TRUE(readBytes(path) == "head\n" + bytes)
                << "a file of " << bytes.size() << " bytes" << (linked ? ", in place" : "");
            if (linked) {
                EXPECT_TRUE(readBytes(root.path() / "link") == "head\n" + bytes)
                    << "the other link sees the same file";
            }
        }
    }
}

// The bytes kept first stay in front of the head, wherever the chunks end,
// through a rename and in place; content that does not start with them
// gets the head at its start.
TEST(PrependToFile, PutsTheHeadAfterTheBytesKeptFirst) {
    const std::size_t chunk = 256 * 1024;
    const std::string mark = "\xef\xbb\xbf";
    ScratchDirectory root;
    const std::string path = (root.path() / "index.ts").string();
    for (const bool linked : {false, true}) {
        for (const std::size_t size :
             {std::size_t{0}, std::size_t{1}, chunk - 3, chunk - 2, chunk, 4 * chunk + 7}) {
            std::string rest(size, '\0');
            for (std::size_t i = 0; i < rest.size(); ++i) {
                rest[i] = static_cast<char>(i * 31 % 251);
            }
            for (const bool marked : {true, false}) {
                const std::string bytes = marked ? mark + rest : rest;
                fs::remove(root.path() / "link");
                writeBytes(path, bytes);
                if (linked) {
                    fs::create_hard_link(path, root.path() / "link");
                }
                auto prepended = prependTo(
                    path, "head\n", [](std::string_view) { return false; }, mark);
                ASSERT_TRUE(prepended) << prepended.error().text;
                const std::string expected = marked ? mark + "head\n" + rest : "head\n" + rest;
                EXPECT_TRUE(readBytes(path) == expected)
                    << (marked ? "marked, " : "") << size << " bytes more"
                    << (linked ? ", in place" : "");
            }
        }
    }
}

// Once the scan finds the head, reading stops and nothing is written.
TEST(PrependToFile, StopsReadingOnceTheHeadIsFound) {
    ScratchDirectory root;
    const std::string path = (root.path() / "index.ts").string();
    const std::string bytes(3 * 256 * 1024, 'x');
    writeBytes(path, bytes);
    int chunks = 0;
    auto done = prependTo(path, "head\n", [&chunks](std::string_view) {
        ++chunks;
        return true;
    });
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(chunks, 1);
    EXPECT_TRUE(readBytes(path) == bytes);
}

// Files of /proc report size 0 and have content: the buffer sized by fstat
// must grow until the read reaches the real end.
TEST(PrependToFile, ReadsPastASizeThatIsTooSmall) {
    const fs::path status = "/proc/self/status";
    if (!fs::exists(status)) {
        GTEST_SKIP() << "no " << status;
    }
    auto content = contentSeenAt(status.string());
    ASSERT_TRUE(content) << content.error().text;
    EXPECT_GT(content->size(), 64U);
    EXPECT_EQ(content->rfind("Name:", 0), 0U);
    EXPECT_EQ(content->back(), '\n');
}

#ifndef _WIN32
// The reason is the system's own text, which differs on Windows.
TEST(PrependToFile, NamesTheOperationAndPathOfAFailure) {
    ScratchDirectory root;
    const std::string missing = (root.path() / "missing" / "index.ts").string();
    auto content = contentSeenAt(missing);
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().text, "open " + missing + ": No such file or directory");
}

// A system call's failure keeps its operation, path and code beside its
// text, for a caller that decides on the code.
TEST(PrependToFile, KeepsTheKindOfASystemFailure) {
    ScratchDirectory root;
    const fs::path directory = root.path() / "index.ts";
    fs::create_directory(directory);
    auto content = contentSeenAt(directory.string());
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().text, "read " + directory.string() + ": Is a directory");
    EXPECT_EQ(content.error().operation, "read");
    EXPECT_EQ(content.error().path, directory.string());
    EXPECT_EQ(content.error().code, std::errc::is_a_directory);
}
#endif

// What the hooks heard, judged: every hold released, every guard of a
// copy's name made while interruptions were held, and nothing left guarded.
struct HeardHooks {
    int holds = 0;
    bool balanced = true;
    bool guardedOnlyWhileHeld = true;
    bool leftGuarded = false;
};

HeardHooks judge(const std::vector<std::string>& events) {
    HeardHooks heard;
    int depth = 0;
    for (const std::string& event : events) {
        if (event == "hold") {
            ++depth;
            ++heard.holds;
        } else if (event == "release") {
            heard.balanced = heard.balanced && depth-- > 0;
        } else if (event == "guard" || event == "unguard") {
            heard.guardedOnlyWhileHeld = heard.guardedOnlyWhileHeld && depth > 0;
            heard.leftGuarded = event == "guard";
        }
    }
    heard.balanced = heard.balanced && depth == 0;
    return heard;
}

// The copy's naming, renaming and removal and the in-place write happen
// with interruptions held, and no copy is left guarded; a file that keeps
// its content asks for nothing.
TEST(PrependToFile, HoldsInterruptionsThroughTheCallersHooks) {
    struct Case {
        const char* what;
        std::string content;
        bool otherLink; // sends the write in place
        bool held;
    };
    const std::vector<Case> cases{
        {"a copy renamed over it", "a\n", false, true},
        {"written in place", "a\n", true, true},
        {"the head there already", "head\na\n", false, false},
    };
    for (const Case& c : cases) {
        ScratchDirectory root;
        const fs::path index = root.path() / "index.ts";
        writeBytes(index, c.content);
        if (c.otherLink) {
            fs::create_hard_link(index, root.path() / "other.ts");
        }
        const RecordingHooks hooks;
        auto done = prependTo(
            index, "head\n", [](std::string_view chunk) { return chunk.starts_with("head\n"); }, {},
            hooks);
        ASSERT_TRUE(done) << c.what << ": " << done.error().text;
        EXPECT_EQ(readBytes(index),
                  c.content.starts_with("head") ? c.content : "head\n" + c.content)
            << c.what;
        const HeardHooks heard = judge(hooks.events());
        EXPECT_EQ(heard.holds > 0, c.held) << c.what;
        EXPECT_TRUE(heard.balanced) << c.what;
        EXPECT_TRUE(heard.guardedOnlyWhileHeld) << c.what;
        EXPECT_FALSE(heard.leftGuarded) << c.what;
    }
}

#ifndef _WIN32
Result<void> writeBelow(const std::string& typed, const std::string& relative,
                        const std::string& shown, std::string_view bytes) {
    auto place = placeAt(typed, relative, shown);
    if (!place) {
        return std::unexpected(place.error());
    }
    auto file = openFileToFill(*place);
    if (!file) {
        return std::unexpected(file.error());
    }
    return fillFile(*file, bytes, shown);
}

// The user's own symlinks below the typed directory are followed as the
// system would follow them (relative, absolute, dangling, one after
// another), the system's errors stay its own, and only a regular file is
// written, never blocking on a FIFO.
TEST(WriteBelow, FollowsTheUsersOwnLinksAndWritesOnlyRegularFiles) {
    ScratchDirectory root;
    const fs::path base = root.path();
    fs::create_directory(base / "d");
    writeBytes(base / "d" / "file", "");
    fs::create_symlink("x", base / "d" / "relative");
    fs::create_symlink(base / "y", base / "d" / "absolute");
    fs::create_symlink("relative", base / "d" / "twice");
    fs::create_symlink("nothing-yet", base / "d" / "dangling");
    fs::create_symlink("b", base / "d" / "a");
    fs::create_symlink("a", base / "d" / "b");
    fs::create_directory(base / "e");
    fs::create_symlink("../e", base / "d" / "up");
    ASSERT_EQ(::mkfifo((base / "d" / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", base / "d" / "to-fifo");
    fs::create_directory(base / "d" / "directory");
    struct Case {
        std::string path;    // below the scratch directory
        std::string typed;   // the part of it typed
        std::string written; // where the bytes land; empty: the error
        std::string error;
    };
    const Case cases[] = {
        {"d/x", "d", "d/x", ""},
        {"d//x", "d/", "d/x", ""},
        {"d/./x", "d", "d/x", ""},
        {"d/relative", "d", "d/x", ""},
        {"d/absolute", "d", "y", ""},
        {"d/twice", "d", "d/x", ""},
        {"d/dangling", "d", "d/nothing-yet", ""},
        {"d/up/z", "d", "e/z", ""},
        {"d/a", "d", "", "Too many levels of symbolic links"},
        {"d/file/x", "d", "", "Not a directory"},
        {"d/missing/x", "d", "", "No such file or directory"},
        {"d/fifo", "d", "", "Not a regular file"},
        {"d/to-fifo", "d", "", "Not a regular file"},
        {"d/directory", "d", "", "Is a directory"},
    };
    for (const Case& c : cases) {
        const std::string path = (base / c.path).string();
        const std::string typed = (base / c.typed).string();
        auto written = writeBelow(typed, path.substr(typed.size()), path, c.path);
        if (c.written.empty()) {
            ASSERT_FALSE(written) << c.path;
            EXPECT_EQ(written.error().text, "open " + path + ": " + c.error);
        } else {
            ASSERT_TRUE(written) << c.path << ": " << written.error().text;
            EXPECT_EQ(readBytes(base / c.written), c.path);
        }
    }
    EXPECT_TRUE(fs::is_symlink(base / "d" / "relative"));
    EXPECT_TRUE(fs::is_fifo(base / "d" / "fifo"));
}
#endif

} // namespace
} // namespace mkc
