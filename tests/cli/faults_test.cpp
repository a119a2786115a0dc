// Real faults, injected from outside: full and read-only file systems (a
// tmpfs mounted over the project's src directory, so root only) and a
// symlinked main index. What must hold in each: a clear error and exit
// status, and no byte of the user's main index lost.
#ifndef _WIN32

#include "cli_fixture.hpp"
#include "tmpfs.hpp"

#include <sys/stat.h>

namespace cli {
namespace {

using testing_support::Tmpfs;

// Entries a run may have left beside the main index while replacing it.
std::vector<std::string> temporaryFilesIn(const fs::path& directory) {
    std::vector<std::string> names = testing_support::entryNames(directory);
    std::erase_if(names,
                  [](const std::string& name) { return !name.starts_with(".mkcomponent-"); });
    return names;
}

class FaultTest : public CliTest {
  protected:
    // A fresh tmpfs over src holding the target directory and a main index
    // with these bytes. Returns why it cannot be mounted, for a skip.
    std::optional<std::string> mountSource(Tmpfs& disk, std::size_t pages,
                                           const std::string& index = mainIndexText,
                                           std::optional<std::size_t> inodes = std::nullopt) {
        if (auto refused = disk.mount(at("src"), pages, inodes)) {
            return refused;
        }
        fs::create_directory(at(targetDirectory));
        writeBytes(at("src/components/index.ts"), index);
        return std::nullopt;
    }

    void expectNoCommandRan() {
        EXPECT_EQ(pnpmLog(), "");
        fs::remove(at("pnpm.log"));
    }
};

// Space runs out at each step of the run in turn. In pages: each of the
// four component files takes one, the main index's temporary copy one
// more; without that page, the index (whose added line fits in its own
// page) is written in place. In inodes, which tmpfs also limits: the
// directory and each file take one each; without one for the temporary
// copy of the main index, the index is written in place too.
TEST_F(FaultTest, RunningOutOfSpaceNamesTheStepThatFailed) {
    enum class Limit { pages, inodes };
    struct Case {
        Limit limit;
        std::size_t left;
        int exitCode;
        std::string out;
    };
    const std::string full = ": No space left on device\n";
    const std::string indexFull = goodCommandsTranscript() + "Error updating main index: ";
    const Case cases[] = {
        {Limit::pages, 0, 1, "Error creating component: write src/components/card/card.tsx" + full},
        {Limit::pages, 1, 1,
         "Error creating component: write src/components/card/card.module.scss" + full},
        {Limit::pages, 2, 1, "Error creating component: write src/components/card/index.ts" + full},
        {Limit::pages, 3, 1,
         "Error creating component: write src/components/card/card.stories.tsx" + full},
        {Limit::pages, 4, 0, goodCommandsTranscript()},
        {Limit::pages, 5, 0, goodCommandsTranscript()},
        {Limit::inodes, 0, 1, "Error creating component: mkdir src/components/card" + full},
        {Limit::inodes, 1, 1, "Error creating component: open src/components/card/card.tsx" + full},
        {Limit::inodes, 4, 1,
         "Error creating component: open src/components/card/card.stories.tsx" + full},
        // No inode for the temporary copy: the index is written in place.
        {Limit::inodes, 5, 0, goodCommandsTranscript()},
        {Limit::inodes, 6, 0, goodCommandsTranscript()},
    };
    for (const Case& c : cases) {
        const bool pages = c.limit == Limit::pages;
        const std::string what = std::to_string(c.left) + (pages ? " free pages" : " free inodes");
        Tmpfs disk;
        const auto inodes = pages ? std::nullopt : std::optional<std::size_t>(64);
        if (auto refused = mountSource(disk, 16, mainIndexText, inodes)) {
            GTEST_SKIP() << *refused;
        }
        if (pages) {
            disk.leaveFreePages(c.left);
        } else {
            disk.leaveFreeInodes(c.left);
        }
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, c.exitCode) << what;
        EXPECT_EQ(result.out, c.out) << what;
        const bool generated = c.out.starts_with(goodCommandsTranscript());
        EXPECT_EQ(pnpmLog().empty(), !generated)
            << what << ": commands run only after a full generation";
        EXPECT_EQ(mainIndex(), c.exitCode == 0 ? cardExportLine + mainIndexText : mainIndexText)
            << what;
        EXPECT_EQ(temporaryFilesIn(at(targetDirectory)), std::vector<std::string>{}) << what;
        fs::remove(at("pnpm.log"));
    }
}

// The new index needs one page more than the old one. Without room for a
// whole copy it is written in place, where the reservation of its new size
// fails before a byte is moved when not even that page is left: the old
// bytes stay as they were, and the copy's pages are freed. An index of
// several read chunks runs out of room part-way through the copy, which is
// written as the index is read.
TEST_F(FaultTest, DiskFullWhileReplacingTheMainIndexKeepsItsBytes) {
    enum class Written { not_at_all, inPlace, byRename };
    struct Case {
        std::size_t indexPages;
        std::size_t spareForIndex;
        Written written;
    };
    constexpr std::size_t chunkPages = 256; // the program reads 1 MiB at a time: 4 KiB pages
    constexpr std::size_t large = 3 * chunkPages + 5; // past three chunks
    const Case cases[] = {
        {3, 0, Written::not_at_all},
        {3, 1, Written::inPlace},
        {3, 3, Written::inPlace},
        {3, 4, Written::byRename},
        {large, 0, Written::not_at_all},
        {large, 1, Written::inPlace},
        {large, chunkPages + 6, Written::inPlace},
        {large, 2 * chunkPages + 10, Written::inPlace},
        {large, large, Written::inPlace},
        {large, large + 1, Written::byRename},
    };
    for (const Case& c : cases) {
        Tmpfs disk;
        if (auto refused = mountSource(disk, 2 * c.indexPages + 16)) {
            GTEST_SKIP() << *refused;
        }
        std::string index = mainIndexText;
        const std::size_t indexBytes = c.indexPages * disk.pageSize();
        index += "// " + std::string(indexBytes - index.size() - 4, 'x') + "\n";
        ASSERT_EQ(index.size(), indexBytes);
        writeBytes(at("src/components/index.ts"), index);
        struct stat old {};
        ASSERT_EQ(::stat(at("src/components/index.ts").c_str(), &old), 0);
        disk.leaveFreePages(4 + c.spareForIndex);

        const ChildRun result = run({"card", targetDirectory});
        const std::string what =
            std::to_string(c.indexPages) + " pages, " + std::to_string(c.spareForIndex) + " spare";
        struct stat now {};
        ASSERT_EQ(::stat(at("src/components/index.ts").c_str(), &now), 0);
        if (c.written == Written::not_at_all) {
            EXPECT_EQ(result.exitCode, 1) << what;
            EXPECT_EQ(result.out, goodCommandsTranscript() +
                                      "Error updating main index: write src/components/index.ts: "
                                      "No space left on device\n");
            EXPECT_TRUE(mainIndex() == index) << what << ": the main index lost bytes";
            EXPECT_EQ(disk.freePages(), c.spareForIndex) << what << ": the partial copy is freed";
        } else {
            EXPECT_EQ(result.exitCode, 0) << what;
            EXPECT_EQ(result.out, goodCommandsTranscript()) << what;
            EXPECT_TRUE(mainIndex() == cardExportLine + index) << what;
            EXPECT_EQ(now.st_ino == old.st_ino, c.written == Written::inPlace) << what;
            EXPECT_EQ(disk.freePages(),
                      c.written == Written::inPlace ? c.spareForIndex - 1 : c.indexPages)
                << what << ": the copy's pages, or the old index's, are freed";
        }
        EXPECT_EQ(testing_support::entryNames(at(targetDirectory)),
                  (std::vector<std::string>{"card", "index.ts"}))
            << what;
    }
}

TEST_F(FaultTest, ReadOnlyFileSystemStopsTheGeneration) {
    struct Case {
        bool componentDirectoryExists;
        std::string out;
    };
    const Case cases[] = {
        {false, "Error creating component: mkdir src/components/card: Read-only file system\n"},
        {true,
         "Error creating component: open src/components/card/card.tsx: Read-only file system\n"},
    };
    for (const Case& c : cases) {
        Tmpfs disk;
        if (auto refused = mountSource(disk, 16)) {
            GTEST_SKIP() << *refused;
        }
        if (c.componentDirectoryExists) {
            fs::create_directory(at("src/components/card"));
        }
        if (auto refused = disk.remountReadOnly()) {
            GTEST_SKIP() << *refused;
        }
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, c.out);
        expectNoCommandRan();
        EXPECT_EQ(mainIndex(), mainIndexText);
    }
}

// The component directory is a writable mount of its own inside the
// read-only one, so only the main index cannot be replaced.
TEST_F(FaultTest, ReadOnlyMainIndexFileSystemIsRefusedAfterTheGeneration) {
    Tmpfs disk;
    Tmpfs componentDisk;
    if (auto refused = mountSource(disk, 16)) {
        GTEST_SKIP() << *refused;
    }
    fs::create_directory(at("src/components/card"));
    if (auto refused = componentDisk.mount(at("src/components/card"), 16)) {
        GTEST_SKIP() << *refused;
    }
    if (auto refused = disk.remountReadOnly()) {
        GTEST_SKIP() << *refused;
    }
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, goodCommandsTranscript() +
                              "Error updating main index: open src/components/index.ts: "
                              "Read-only file system\n");
    EXPECT_TRUE(fs::exists(at("src/components/card/card.stories.tsx")));
    EXPECT_EQ(mainIndex(), mainIndexText);
}

// The link is the user's: it stays a link, and the file it leads to (which
// may lie elsewhere) gets the new content.
TEST_F(FaultTest, SymlinkedMainIndexStaysALink) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> links; // path, what it holds
        std::string realFile;
    };
    const fs::path shared = at("shared/index.ts");
    const Case cases[] = {
        {"beside it",
         {{"src/components/index.ts", "real-index.ts"}},
         "src/components/real-index.ts"},
        {"elsewhere", {{"src/components/index.ts", "../../shared/index.ts"}}, "shared/index.ts"},
        {"absolute", {{"src/components/index.ts", shared.string()}}, "shared/index.ts"},
        {"two hops",
         {{"src/components/index.ts", "hop.ts"},
          {"src/components/hop.ts", "../../shared/index.ts"}},
         "shared/index.ts"},
    };
    fs::create_directory(at("shared"));
    for (const Case& c : cases) {
        fs::remove(at("src/components/index.ts"));
        fs::remove(at("src/components/hop.ts"));
        writeBytes(at(c.realFile), mainIndexText);
        for (const auto& [link, target] : c.links) {
            fs::create_symlink(target, at(link));
        }
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(readBytes(at(c.realFile)), cardExportLine + mainIndexText) << c.what;
        for (const auto& [link, target] : c.links) {
            ASSERT_TRUE(fs::is_symlink(at(link))) << c.what << ": " << link;
            EXPECT_EQ(fs::read_symlink(at(link)).string(), target) << c.what;
        }
        EXPECT_EQ(temporaryFilesIn(at(targetDirectory)), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(temporaryFilesIn(at("shared")), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(run({"card", targetDirectory}).exitCode, 0);
        EXPECT_EQ(readBytes(at(c.realFile)), cardExportLine + mainIndexText) << "added once";
    }
}

TEST_F(FaultTest, DanglingMainIndexLinkIsReportedAndKept) {
    fs::remove(at("src/components/index.ts"));
    fs::create_symlink("gone.ts", at("src/components/index.ts"));
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, goodCommandsTranscript() +
                              "Error updating main index: open src/components/index.ts: No such "
                              "file or directory\n");
    EXPECT_TRUE(fs::is_symlink(at("src/components/index.ts")));
    EXPECT_FALSE(fs::exists(at("src/components/gone.ts"))) << "a missing index is never created";
}

} // namespace
} // namespace cli

#endif
