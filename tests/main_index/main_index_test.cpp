/*
 * Runs updateMainIndex on a real index.ts in a scratch directory and compares the file's bytes
 * afterwards. Each test goes through one helper, which opens the directory, finds the index's
 * place in it, updates it and reads it back, handing on an error instead of content. The cases
 * cover a line already present, a line to be added, and a missing index.
 */
#include "main_index/main_index.hpp"
#include "platform/fs/fs.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace mkc {
namespace {

using testing_support::readBytes;
using testing_support::ScratchDirectory;
using testing_support::writeBytes;

constexpr std::string_view cardExport = "export * from './card'";

// The main index of the scratch directory with `exportLine` added as a run
// adds it, or why it could not be.
Result<std::string> updated(const ScratchDirectory& scratch, std::string_view exportLine) {
    const std::string directory = scratch.path().string();
    auto target = openTypedDirectory(directory, "open", directory);
    if (!target) {
        return std::unexpected(target.error());
    }
    // The result is passed on unchecked, since updateMainIndex takes the whole Result, a failed
    // one included.
    const Result<Place> mainIndex = mainIndexPlace(*target, directory + "/index.ts");
    if (auto done = updateMainIndex(mainIndex, exportLine); !done) {
        return std::unexpected(done.error());
    }
    return readBytes(scratch.path() / "index.ts");
}

TEST(UpdateMainIndex, LeavesContentThatAlreadyHasTheLine) {
    // Presence is a plain byte search, so the line also counts inside a comment, before a
    // semicolon or between other characters. The mark's literal is split off because the "e" after
    // it is a hex digit and would extend the escape.
    const std::string_view present[] = {
        "export * from './card'",
        "export * from './card'\n",
        "export * from './button'\nexport * from './card'\n",
        "// export * from './card'\n",
        "export * from './card';\n",
        "xexport * from './card'x",
        "\xef\xbb\xbf"
        "export * from './card'\n",
    };
    for (std::string_view content : present) {
        const ScratchDirectory scratch;
        writeBytes(scratch.path() / "index.ts", std::string(content));
        EXPECT_EQ(updated(scratch, cardExport), content);
    }
}

TEST(UpdateMainIndex, PutsTheLineAndOneLfFirstOtherwise) {
    struct Case {
        std::string_view exportLine;
        std::string_view before;
        std::string_view keptFirst; // what stays in front of the line
    };
    // The closing quote is part of the line, so './butt' is not found in './button'. Existing CRLF
    // ends stay while the new line gets a bare LF, and the explicit length 3 keeps the NUL inside
    // the content.
    const Case cases[] = {
        {cardExport, "", ""},
        {cardExport, "export * from \"./card\"\n", ""},  // other quotes
        {cardExport, "export * from './ui/card'\n", ""}, // other path
        {cardExport, "export * from './Card'\n", ""},    // other case
        {"export * from './butt'", "export * from './button'\n", ""},
        {"export * from './button'", "export * from './butt'\n", ""},
        {cardExport, "export * from './a'\r\nexport * from './b'\r\n", ""},
        {cardExport,
         "\xef\xbb\xbf"
         "export * from './a'\n",
         byteOrderMark},
        {cardExport, "x\xef\xbb\xbf", ""}, // a mark further on is no mark
        {cardExport, std::string_view("a\0b", 3), ""},
    };
    for (const Case& c : cases) {
        const ScratchDirectory scratch;
        writeBytes(scratch.path() / "index.ts", std::string(c.before));
        std::string expected(c.keptFirst);
        // For an empty file this is the line and its LF; for a marked one, the mark, the line, an
        // LF, then the old content without its mark.
        expected.append(c.exportLine).append("\n").append(c.before.substr(c.keptFirst.size()));
        EXPECT_EQ(updated(scratch, c.exportLine), expected) << c.before;
        // This call works on the file the first one wrote, where the line is now present.
        EXPECT_EQ(updated(scratch, c.exportLine), expected) << "a second add changes nothing";
    }
}

TEST(UpdateMainIndex, NeverCreatesTheMainIndex) {
    const ScratchDirectory scratch;
    // A missing index must come back as an error, and the failed run must leave no file behind.
    EXPECT_FALSE(updated(scratch, cardExport));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "index.ts"));
}

} // namespace
} // namespace mkc
