// Names as bytes: each byte value, the file system's name limit, and
// characters a shell would act on, all reaching the files, the main index
// and pnpm exactly as typed.
#ifndef _WIN32

#include "card_texts.hpp"
#include "cli_fixture.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

using testing_support::cardTextFor;
using testing_support::pathsBelow;

std::string componentDirectory(const std::string& name) {
    return std::string(targetDirectory) + "/" + name;
}

// The byte leads the name, where the one rule that changes a name acts:
// only a-z are capitalised in the identifiers.
class EveryByte : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryByte, ReachesFilesIndexAndPnpmUnchanged) {
    const char byte = static_cast<char>(GetParam());
    const std::string name = std::string(1, byte) + "x";
    const bool lowerCase = byte >= 'a' && byte <= 'z';
    const std::string display =
        std::string(1, lowerCase ? static_cast<char>(byte - 'a' + 'A') : byte) + "x";

    const ChildRun result = run({name, targetDirectory});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out, goodCommandsTranscript());
    // Built as strings: a leading "/" in the name must not make the path
    // absolute here either.
    const std::string directory = at(componentDirectory(name)).string();
    EXPECT_EQ(readBytes(directory + "/" + name + ".tsx"),
              cardTextFor(testing_support::cardSource, name, display));
    EXPECT_EQ(readBytes(directory + "/" + name + ".module.scss"), testing_support::cardStyleModule);
    EXPECT_EQ(readBytes(directory + "/index.ts"),
              cardTextFor(testing_support::cardIndex, name, display));
    EXPECT_NE(readBytes(directory + "/" + name + ".stories.tsx")
                  .find("  title: 'Components/" + display + "',\n"),
              std::string::npos);
    EXPECT_EQ(mainIndex(), "export * from './" + name + "'\n" + mainIndexText);
    EXPECT_EQ(pnpmLog(), commandRecords(componentDirectory(name)));
}

INSTANTIATE_TEST_SUITE_P(Bytes, EveryByte, ::testing::Range(1, 256),
                         [](const ::testing::TestParamInfo<int>& byte) {
                             char text[8];
                             std::snprintf(text, sizeof text, "0x%02x", byte.param);
                             return std::string(text);
                         });

// The longest suffix a component file adds to the name is ".module.scss"
// (and ".stories.tsx"), 12 bytes. Every file is placed before any is
// written and the first failure stops the run, so what exists afterwards is
// exactly the directory, when its own name fits.
TEST_F(CliTest, NamesAtAndPastTheNameLimit) {
    const auto nameMax =
        static_cast<std::size_t>(::pathconf(at(targetDirectory).c_str(), _PC_NAME_MAX));
    ASSERT_GT(nameMax, 12U);
    struct Case {
        std::size_t length;
        std::string failingFile;       // "" when the run succeeds; "%n" stands for the name
        std::vector<std::string> left; // below the target directory, "%n" for the name
        std::string operation = "open";
    };
    const Case cases[] = {
        {nameMax - 12,
         "",
         {"%n", "%n/%n.module.scss", "%n/%n.stories.tsx", "%n/%n.tsx", "%n/index.ts"}},
        {nameMax - 11, "%n/%n.module.scss", {"%n"}},
        {nameMax - 4, "%n/%n.module.scss", {"%n"}},
        {nameMax - 3, "%n/%n.tsx", {"%n"}},
        {nameMax, "%n/%n.tsx", {"%n"}},
        {nameMax + 1, "%n", {}, "mkdir"},
        {4096, "%n", {}, "mkdir"},
    };
    for (const Case& c : cases) {
        const std::string name(c.length, 'n');
        const auto withName = [&name](std::string text) {
            for (std::size_t at = text.find("%n"); at != std::string::npos; at = text.find("%n")) {
                text.replace(at, 2, name);
            }
            return text;
        };
        const ChildRun result = run({name, targetDirectory});
        std::vector<std::string> expectedLeft{"index.ts"};
        for (const std::string& entry : c.left) {
            expectedLeft.push_back(withName(entry));
        }
        std::sort(expectedLeft.begin(), expectedLeft.end());
        if (c.failingFile.empty()) {
            EXPECT_EQ(result.exitCode, 0) << c.length;
            EXPECT_EQ(result.out, goodCommandsTranscript());
            EXPECT_EQ(mainIndex(), "export * from './" + name + "'\n" + mainIndexText);
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.length;
            EXPECT_EQ(result.out, "Error creating component: " + c.operation + " " +
                                      std::string(targetDirectory) +
                                      "/" + withName(c.failingFile) + ": File name too long\n")
                << c.length;
            EXPECT_EQ(pnpmLog(), "") << "no command runs after a failed generation";
            EXPECT_EQ(mainIndex(), mainIndexText);
        }
        EXPECT_EQ(pathsBelow(at(targetDirectory)), expectedLeft) << c.length;
        std::error_code ignored; // nothing to remove when the name was too long
        fs::remove_all(at(componentDirectory(name)), ignored);
        writeBytes(at("src/components/index.ts"), mainIndexText);
        fs::remove(at("pnpm.log"));
    }
}

// Each of these would change what a shell runs or which files it names.
TEST_F(CliTest, ShellCharactersAreNeverInterpreted) {
    writeBytes(at("victim"), "still here");
    const std::string names[] = {
        "line\nbreak",      "it's \"quoted\"", "$(touch pwned)", "`touch pwned`",
        "a; rm victim",     "a && rm victim",  "star *",         "  spaced  out  ",
        "$HOME ${PATH} $1", "a | tee pwned",   "> pwned",        "-rf",
    };
    std::string expectedIndex = mainIndexText;
    std::string expectedLog;
    for (const std::string& name : names) {
        const ChildRun result = run({name, targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << name;
        EXPECT_EQ(result.out, goodCommandsTranscript()) << name;
        const std::string directory = at(componentDirectory(name)).string();
        for (const std::string& file : {name + ".tsx", name + ".module.scss",
                                        std::string("index.ts"), name + ".stories.tsx"}) {
            EXPECT_TRUE(fs::is_regular_file(directory + "/" + file)) << name << ": " << file;
        }
        expectedIndex.insert(0, "export * from './" + name + "'\n");
        expectedLog += commandRecords(componentDirectory(name));
    }
    EXPECT_EQ(mainIndex(), expectedIndex);
    EXPECT_EQ(pnpmLog(), expectedLog);
    EXPECT_EQ(readBytes(at("victim")), "still here");
    for (const std::string& path : tree()) {
        EXPECT_NE(fs::path(path).filename(), "pwned") << path;
    }
}

// A FAT image mounted through FUSE over a directory, for as long as the
// object lives: a case-insensitive file system that a Linux machine can
// mount without a kernel built for casefolding. Needs root, /dev/fuse,
// fusefat and mkfs.vfat (dosfstools).
class FatMount {
  public:
    FatMount() = default;
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;
    ~FatMount() {
        if (!directory_.empty()) {
            std::system(("fusermount -u '" + directory_.string() + "'").c_str());
        }
    }

    // Why it could not be mounted over the empty `directory`, for the test
    // to report itself skipped.
    std::optional<std::string> mount(const fs::path& image, const fs::path& directory) {
        const std::string tools = "PATH=$PATH:/usr/sbin:/sbin; ";
        if (std::system((tools + "command -v fusefat mkfs.vfat >/dev/null").c_str()) != 0) {
            return "fusefat and mkfs.vfat (dosfstools) are not installed";
        }
        if (std::system(
                (tools + "mkfs.vfat -C '" + image.string() + "' 8192 >/dev/null").c_str()) != 0) {
            return "mkfs.vfat could not make an image";
        }
        if (std::system((tools + "fusefat -o rw+ '" + image.string() + "' '" + directory.string() +
                         "' >/dev/null 2>&1")
                            .c_str()) != 0) {
            return "fusefat could not mount the image";
        }
        // fusefat reports success before the mount is made, or fails.
        struct stat mounted {};
        struct stat parent {};
        if (::stat(directory.c_str(), &mounted) != 0 ||
            ::stat(directory.parent_path().c_str(), &parent) != 0 ||
            mounted.st_dev == parent.st_dev) {
            return "fusefat did not mount the image (no /dev/fuse, or not root)";
        }
        directory_ = directory;
        return std::nullopt;
    }

  private:
    fs::path directory_;
};

// FAT on Linux tells no case apart, as Windows, macOS and casefolded
// directories do not: another case of an existing component is refused,
// naming it, before its files are written over or the main index gains a
// second export for one folder. Nothing in the run asks which system
// this is; the directory itself says it.
TEST_F(CliTest, OnACaseInsensitiveFileSystemAnotherCaseOfAnEntryIsRefused) {
    fs::remove(at("src/components/index.ts"));
    FatMount fat;
    if (auto why = fat.mount(at("fat.img"), at(targetDirectory))) {
        GTEST_SKIP() << *why;
    }
    writeBytes(at("src/components/index.ts"), mainIndexText);
    fs::create_directory(at("src/components/card"));
    writeBytes(at("src/components/card/card.tsx"), "the user's edits");
    const std::vector<std::string> before = tree();
    for (const std::string name : {"Card", "CARD", "cArD"}) {
        const ChildRun result = run({name, targetDirectory});
        EXPECT_EQ(result.exitCode, 1) << name;
        EXPECT_EQ(result.out, "Error creating component: the component name \"" + name +
                                  "\" leads to src/components/card: this file system does not "
                                  "tell the two spellings apart\n");
    }
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), "the user's edits");
    EXPECT_EQ(mainIndex(), mainIndexText);
    EXPECT_EQ(pnpmLog(), "");
}

} // namespace
} // namespace cli

#endif
