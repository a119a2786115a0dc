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

// How a message shows a byte of a name that cannot be in it raw.
std::string shownByte(char byte) {
    switch (byte) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7f) {
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02x", value);
        return text;
    }
    return std::string(1, byte);
}

// Why a byte cannot be in a name, or nothing: what would end the export
// line's quotes, break the line, or be read in it as an escape.
std::optional<std::string> exportLineRefusal(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7f) {
        return "contains a control character, which has no place in its export line";
    }
    if (byte == '\'') {
        return "contains a single quote, which would end the module path of its export line";
    }
    if (byte == '\\') {
        return "contains \"\\\", which the module path of its export line would read as an "
               "escape (only \"/\" separates levels here)";
    }
    return std::nullopt;
}

// The byte leads the name, where the one rule that changes a name acts:
// only a-z are capitalised in the identifiers. A byte the export line
// cannot hold is refused before anything is made; "/" separates, and the
// module path leaves the empty level out.
class EveryByte : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryByte, ReachesFilesIndexAndPnpmUnchangedOrIsRefused) {
    const char byte = static_cast<char>(GetParam());
    const std::string name = std::string(1, byte) + "x";
    const bool lowerCase = byte >= 'a' && byte <= 'z';
    const std::string display =
        std::string(1, lowerCase ? static_cast<char>(byte - 'a' + 'A') : byte) + "x";

    const std::vector<std::string> before = tree();
    const ChildRun result = run({name, targetDirectory});
    if (const std::optional<std::string> refusal = exportLineRefusal(byte)) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "Error creating component: the component name \"" + shownByte(byte) +
                                  "x\" " + *refusal + "\n");
        EXPECT_EQ(tree(), before);
        EXPECT_EQ(mainIndex(), mainIndexText);
        EXPECT_EQ(pnpmLog(), "");
        return;
    }
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out, goodCommandsTranscript());
    // Built as strings: a leading "/" in the name must not make the path
    // absolute here either.
    const std::string directory = at(componentDirectory(name)).string();
    const std::string modulePath = byte == '/' ? "x" : name;
    EXPECT_EQ(readBytes(directory + "/" + name + ".tsx"),
              cardTextFor(testing_support::cardSource, modulePath, display));
    EXPECT_EQ(readBytes(directory + "/" + name + ".module.scss"), testing_support::cardStyleModule);
    EXPECT_EQ(readBytes(directory + "/index.ts"),
              cardTextFor(testing_support::cardIndex, modulePath, display));
    EXPECT_NE(readBytes(directory + "/" + name + ".stories.tsx")
                  .find("  title: 'Components/" + display + "',\n"),
              std::string::npos);
    EXPECT_EQ(mainIndex(), "export * from './" + modulePath + "'\n" + mainIndexText);
    EXPECT_EQ(pnpmLog(), commandRecords(componentDirectory(name)));
}

INSTANTIATE_TEST_SUITE_P(Bytes, EveryByte, ::testing::Range(1, 256),
                         [](const ::testing::TestParamInfo<int>& byte) {
                             char text[8];
                             std::snprintf(text, sizeof text, "0x%02x", byte.param);
                             return std::string(text);
                         });

// The longest suffix a component file adds to the name is ".module.scss"
// (and ".stories.tsx"), 12 bytes. A name whose files cannot all be made is
// refused before anything is: written one after the other, the directory
// and the first files would stay while a later one fails.
TEST_F(CliTest, NamesAtAndPastTheNameLimit) {
    const auto nameMax =
        static_cast<std::size_t>(::pathconf(at(targetDirectory).c_str(), _PC_NAME_MAX));
    ASSERT_GT(nameMax, 12U);
    struct Case {
        std::string name;
        bool fits;
    };
    const Case cases[] = {
        {std::string(nameMax - 12, 'n'), true},
        {std::string(nameMax - 11, 'n'), false},
        {std::string(nameMax - 4, 'n'), false}, // the directory and NAME.tsx would fit
        {std::string(nameMax, 'n'), false},
        {std::string(nameMax + 1, 'n'), false},
        {std::string(4096, 'n'), false},
        // Only the part after the last "/" names the files.
        {"ui/" + std::string(nameMax - 11, 'n'), false},
    };
    fs::create_directories(at("src/components/ui"));
    for (const Case& c : cases) {
        const ChildRun result = run({c.name, targetDirectory});
        const std::string fileName = c.name.substr(c.name.rfind('/') + 1) + ".module.scss";
        if (c.fits) {
            EXPECT_EQ(result.exitCode, 0) << c.name.size();
            EXPECT_EQ(result.out, goodCommandsTranscript());
            EXPECT_EQ(mainIndex(), "export * from './" + c.name + "'\n" + mainIndexText);
            EXPECT_EQ(pathsBelow(at(componentDirectory(c.name))).size(), 4U) << c.name.size();
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.name.size();
            EXPECT_EQ(result.out, "Error creating component: the component name \"" + c.name +
                                      "\" is too long: the file name " + fileName + " would be " +
                                      std::to_string(fileName.size()) +
                                      " bytes, and src/components keeps at most " +
                                      std::to_string(nameMax) + "\n")
                << c.name.size();
            EXPECT_EQ(pnpmLog(), "") << "no command runs after a refused name";
            EXPECT_EQ(mainIndex(), mainIndexText);
            EXPECT_EQ(pathsBelow(at(targetDirectory)), (std::vector<std::string>{"index.ts", "ui"}))
                << c.name.size();
        }
        std::error_code ignored; // nothing to remove when the name was refused
        fs::remove_all(at(componentDirectory(c.name)), ignored);
        writeBytes(at("src/components/index.ts"), mainIndexText);
        fs::remove(at("pnpm.log"));
    }
}

// Each of these would change what a shell runs or which files it names.
TEST_F(CliTest, ShellCharactersAreNeverInterpreted) {
    writeBytes(at("victim"), "still here");
    const std::string names[] = {
        "\"quoted\"",       "%s %d",          "$(touch pwned)", "`touch pwned`",
        "a; rm victim",     "a && rm victim", "star *",         "  spaced  out  ",
        "$HOME ${PATH} $1", "a | tee pwned",  "> pwned",        "-rf",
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

// Names that would make the export line anything but one plain module
// path, each refused before anything is made, the message saying why on
// one line: the name as it is shown, its control characters escaped.
TEST_F(CliTest, NamesTheExportLineCannotHoldAreRefusedBeforeAnythingIsMade) {
    fs::create_directories(at("src/components/ui"));
    const std::vector<std::string> before = tree();
    const std::string control =
        "contains a control character, which has no place in its export line";
    const std::string quote =
        "contains a single quote, which would end the module path of its export line";
    const std::string backslash = "contains \"\\\", which the module path of its export line "
                                  "would read as an escape (only \"/\" separates levels here)";
    struct Case {
        std::string name;
        std::string shown;
        std::string reason;
    };
    const Case cases[] = {
        {"a'b", "a'b", quote},
        {"it's \"quoted\"", "it's \"quoted\"", quote},
        {"ui/it's", "ui/it's", quote},
        {"a\\b", "a\\b", backslash},
        {"ui\\utils", "ui\\utils", backslash},
        {".\\box", ".\\box", backslash},
        {"ui\\card", "ui\\card", backslash},
        {"line\nbreak", "line\\nbreak", control},
        {"card\r", "card\\r", control},
        {"ui/tab\tcard", "ui/tab\\tcard", control},
        {"no\x1b[31mpe", "no\\x1b[31mpe", control},
        {"del\x7f", "del\\x7f", control},
        {"\x01", "\\x01", control},
    };
    for (const Case& c : cases) {
        const ChildRun result = run({c.name, targetDirectory});
        EXPECT_EQ(result.exitCode, 1) << c.shown;
        EXPECT_EQ(result.out, "Error creating component: the component name \"" + c.shown + "\" " +
                                  c.reason + "\n");
    }
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(mainIndex(), mainIndexText);
    EXPECT_EQ(pnpmLog(), "");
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
