// The run sequence, the generated files and the error paths, seen from
// outside: exact standard output, exit status and file bytes.
#include "card_texts.hpp"
#include "cli_fixture.hpp"

#include <chrono>
#include <map>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace cli {
namespace {

using testing_support::cardIndex;
using testing_support::cardSource;
using testing_support::cardStory;
using testing_support::cardStyleModule;
using testing_support::cardTextFor;

TEST_F(CliTest, ScaffoldsCardWithExactBytes) {
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    // The same transcript returns in later tests with a main-index error appended, so it covers
    // what a run prints up to the end of the two pnpm commands. A successful index update adds
    // nothing to it.
    EXPECT_EQ(result.out, goodCommandsTranscript());
    EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), cardSource);
    EXPECT_EQ(readBytes(at("src/components/card/card.module.scss")), cardStyleModule);
    EXPECT_EQ(readBytes(at("src/components/card/index.ts")), cardIndex);
    EXPECT_EQ(readBytes(at("src/components/card/card.stories.tsx")), cardStory);
    // The export line goes in front of the text the index already had, which must follow it byte
    // for byte.
    EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
#ifndef _WIN32 // Windows gives a new directory its parent's security instead
    // The bits add up to 0755. Masking with perms::all (0777) drops the set-group-ID bit, which a
    // new directory can inherit from its parent, so that bit cannot fail the comparison.
    EXPECT_EQ(fs::status(at("src/components/card")).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
#endif
}

TEST_F(CliTest, NamesGiveFileNamesAsTypedAndIdentifiersCapitalised) {
    // The name as typed goes into paths and import lines, while display goes into identifiers and
    // the story title. The two differ only when the first character is in a-z.
    struct Case {
        std::string name;
        std::string display;
    };
    // Only the first character may change: "my-button" gives "My-button" with the hyphen kept, and
    // "9lives" has no leading letter to raise. "a%sb" would come out altered if a name were ever
    // used as a format string instead of being copied.
    const Case cases[] = {{"Card", "Card"},
                          {"my-button", "My-button"},
                          {"x", "X"},
                          {"9lives", "9lives"},
                          {"a%sb", "A%sb"}};
    // All cases run in one tree, so the expected index grows with them. After the first two runs
    // it is the './my-button' line, the './Card' line, then the original text.
    std::string expectedIndex = mainIndexText;
    for (const Case& c : cases) {
        const ChildRun result = run({c.name, targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << c.name;
        const fs::path directory = at(fs::path(targetDirectory) / c.name);
        const std::string source = readBytes(directory / (c.name + ".tsx"));
        EXPECT_NE(source.find("import s from './" + c.name + ".module.scss'\n"), std::string::npos);
        EXPECT_NE(source.find("export const " + c.display + ": React.FC<" + c.display + "Props>"),
                  std::string::npos)
            << source;
        // The style module holds nothing taken from the name, so the text for card is expected
        // unchanged for every case.
        EXPECT_EQ(readBytes(directory / (c.name + ".module.scss")), cardStyleModule);
        EXPECT_EQ(readBytes(directory / "index.ts"), cardTextFor(cardIndex, c.name, c.display));
        EXPECT_NE(readBytes(directory / (c.name + ".stories.tsx"))
                      .find("  title: 'Components/" + c.display + "',\n"),
                  std::string::npos);
        expectedIndex = "export * from './" + c.name + "'\n" + expectedIndex;
    }
    EXPECT_EQ(mainIndex(), expectedIndex) << "newest first";
}

// The bytes of a non-ASCII name reach file names, file contents, pnpm and
// the export line unchanged (on Windows through UTF-16 and back).
TEST_F(CliTest, NonAsciiNamesRoundTripByteForByte) {
    std::string expectedIndex = mainIndexText;
    // The list holds character pointers; declaring the loop variable as std::string makes a string
    // of each, which the concatenations below need. The emoji lies outside the Basic Multilingual
    // Plane, so on Windows its trip through UTF-16 needs a surrogate pair, unlike the other
    // characters.
    for (const std::string name : {"Ünïcödé", "日本", "émoji-😀"}) {
        // The log is cleared so that the comparison below sees the records of this run alone. On
        // the first pass there may be no log yet, which fs::remove reports as false rather than as
        // an error.
        fs::remove(at("pnpm.log"));
        const ChildRun result = run({name, targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << name;
        EXPECT_EQ(result.out, goodCommandsTranscript());
        // On Windows a path built from a plain std::string is read in the system's narrow
        // encoding, not as UTF-8, so the name has to be converted explicitly to find the file that
        // was made.
        const fs::path directory = at(targetDirectory) / testing_support::utf8Path(name);
        const std::string source = readBytes(directory / testing_support::utf8Path(name + ".tsx"));
        EXPECT_NE(source.find("import s from './" + name + ".module.scss'\n"), std::string::npos);
        EXPECT_NE(source.find("export const " + name + ": React.FC<" + name + "Props>"),
                  std::string::npos)
            << "a first character outside a-z stays as it is";
        EXPECT_TRUE(fs::exists(directory / testing_support::utf8Path(name + ".module.scss")));
        EXPECT_TRUE(fs::exists(directory / testing_support::utf8Path(name + ".stories.tsx")));
        EXPECT_EQ(readBytes(directory / "index.ts"), cardTextFor(cardIndex, name, name));
        // Joined as a string, because pnpm is expected to get a forward slash here on every
        // platform, while the / operator of fs::path would insert a backslash on Windows.
        const std::string componentDirectory = std::string(targetDirectory) + "/" + name;
        EXPECT_EQ(pnpmLog(), commandRecords(componentDirectory));
        expectedIndex = "export * from './" + name + "'\n" + expectedIndex;
    }
    EXPECT_EQ(mainIndex(), expectedIndex);
}

// A lone argument is an option or a missing directory; nothing is created
// or run either way.
TEST_F(CliTest, ALoneArgumentIsAnOptionOrAMissingDirectory) {
    // One message serves both no argument at all and a single argument that is not an option.
    const std::string missing = "Please provide the component name and directory\n";
    const std::string usageStart = "Usage: mkcomponent <ComponentName> <targetDir>\n";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out; // exact, or for the usage text its first line
    };
    // An option must match whole and in its exact case, so a trailing space, an added "=1" or a
    // capital letter turns it into an ordinary name. An empty argument still counts as one
    // argument. MKCOMPONENT_VERSION must be a string literal, since it is joined to its neighbours
    // at compile time.
    const Case cases[] = {
        {{}, 1, missing},
        {{"card"}, 1, missing},
        {{""}, 1, missing},
        {{"--help"}, 0, usageStart},
        {{"-h"}, 0, usageStart},
        {{"--version"}, 0, "mkcomponent " MKCOMPONENT_VERSION "\n"},
        // Near misses are names without a directory.
        {{"-help"}, 1, missing},
        {{"--HELP"}, 1, missing},
        {{"-H"}, 1, missing},
        {{"--help "}, 1, missing},
        {{"-v"}, 1, missing},
        {{"-V"}, 1, missing},
        {{"--version=1"}, 1, missing},
        {{"--versions"}, 1, missing},
    };
    // One snapshot is enough for the whole table, as no case may change the tree. A file left by
    // any of them shows up in the comparison after the loop.
    const std::vector<std::string> before = tree();
    for (const Case& c : cases) {
        const std::string shown = c.arguments.empty() ? "(none)" : "'" + c.arguments[0] + "'";
        const ChildRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << shown;
        // The usage text is checked by its first line, its final newline and a few required parts,
        // so its wording can change without touching this test. Every other output must match
        // exactly.
        if (c.out == usageStart) {
            EXPECT_TRUE(result.out.starts_with(usageStart)) << shown << ": " << result.out;
            EXPECT_TRUE(result.out.ends_with("\n")) << shown;
            for (const char* part : {"format:file", "Exit status: 0", "node_modules/mkcomponent/",
                                     "share/doc/mkcomponent/", "man mkcomponent"}) {
                EXPECT_NE(result.out.find(part), std::string::npos) << shown << " lacks " << part;
            }
        } else {
            EXPECT_EQ(result.out, c.out) << shown;
        }
    }
    EXPECT_EQ(run({"-h"}).out, run({"--help"}).out);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(pnpmLog(), "");
}

// With two arguments or more, options are names and directories like any
// other argument.
TEST_F(CliTest, OptionsAmongTwoOrMoreArgumentsAreNamesAndDirectories) {
    // The last case uses "--help" as its target, and a run makes neither the target directory nor
    // a missing main index. Both must exist beforehand, or that case would end in an error instead
    // of the good transcript.
    fs::create_directory(at("--help"));
    writeBytes(at("--help/index.ts"), "");
    struct Case {
        std::vector<std::string> arguments;
        std::string name;
        std::string target;
        std::string display;
    };
    // A name that starts with a hyphen has no leading letter to capitalise, so name and display
    // are equal. In the third case "--help" comes as a third argument and has no effect.
    const Case cases[] = {
        {{"--help", targetDirectory}, "--help", targetDirectory, "--help"},
        {{"-h", targetDirectory}, "-h", targetDirectory, "-h"},
        {{"--version", targetDirectory, "--help"}, "--version", targetDirectory, "--version"},
        {{"-x", targetDirectory}, "-x", targetDirectory, "-x"},
        {{"card", "--help"}, "card", "--help", "Card"},
    };
    for (const Case& c : cases) {
        fs::remove(at("pnpm.log"));
        const ChildRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.name;
        EXPECT_EQ(result.out, goodCommandsTranscript()) << c.name;
        const fs::path directory = at(c.target) / c.name;
        EXPECT_NE(readBytes(directory / (c.name + ".tsx")).find("export const " + c.display + ": "),
                  std::string::npos)
            << c.name;
        // Four of the cases share one target, so the lines of earlier cases stand below the new
        // one. Only the start of the index is compared.
        EXPECT_TRUE(
            readBytes(at(c.target) / "index.ts").starts_with("export * from './" + c.name + "'\n"))
            << c.name;
        const std::string componentDirectory = c.target + "/" + c.name;
        EXPECT_EQ(pnpmLog(), fakeRecord({"run", "format:file", componentDirectory}) +
                                 fakeRecord({"run", "lint:file", componentDirectory + "/**"}));
    }
}

TEST_F(CliTest, ExtraArgumentsAreIgnored) {
    // In third place even a word that looks like an option is neither obeyed nor rejected.
    const ChildRun result = run({"card", targetDirectory, "--force", "more"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, goodCommandsTranscript());
    EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), cardSource);
}

TEST_F(CliTest, RefusedNamesCreateAndRunNothing) {
    const std::vector<std::string> before = tree();
    // This begins with the quote that closes the name. "Error creating component: the component
    // name \"." plus this text gives the full message for the name ".".
    const std::string refusal = "\" does not name a directory inside the target directory\n";
    struct Case {
        std::string name;
        std::string target;
        std::string message;
    };
    // "x/.." cancels out to the target itself, and "../x" ends in a proper name but lies beside
    // the target. The last case has both arguments empty and expects the message about the name,
    // which fixes the order of the two checks.
    const Case cases[] = {
        {"", targetDirectory, "Error creating component: the component name is empty\n"},
        {".", targetDirectory, "Error creating component: the component name \"." + refusal},
        {"./", targetDirectory, "Error creating component: the component name \"./" + refusal},
        {"x/..", targetDirectory, "Error creating component: the component name \"x/.." + refusal},
        {"..", targetDirectory, "Error creating component: the component name \".." + refusal},
        {"../x", targetDirectory, "Error creating component: the component name \"../x" + refusal},
        // Joined as typed, "" would put the component at the root of the
        // file system (an unset shell variable gives it).
        {"card", "", "Error creating component: the target directory is empty\n"},
        {"", "", "Error creating component: the component name is empty\n"},
    };
    for (const Case& c : cases) {
        const ChildRun result = run({c.name, c.target});
        EXPECT_EQ(result.exitCode, 1) << c.name << " in \"" << c.target << '"';
        EXPECT_EQ(result.out, c.message);
        EXPECT_EQ(pnpmLog(), "");
    }
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(mainIndex(), mainIndexText);
}

// Spellings that reach the target directory or leave it through a symlink
// in the way: refused before anything is written, whatever the link.
TEST_F(CliTest, AComponentThatWouldBeTheTargetOrWriteItsIndexIsRefused) {
    // The directories are made before the symlinks, because some links lie inside them. A link's
    // target text is resolved from the directory that holds the link, not from where the program
    // runs.
    struct Case {
        std::string name;
        std::vector<std::string> directories;
        std::vector<std::pair<std::string, std::string>> symlinks; // link, target
        std::string message;
    };
    const std::string dotDot = "\" has a \"..\" part, which after a symlink may lead anywhere\n";
    const std::string isTarget = "Error creating component: the component directory "
                                 "src/components/card is the target directory\n";
    const auto holdsTarget = [](const std::string& directory) {
        return "Error creating component: the component directory " + directory +
               " holds the target directory\n";
    };
    // From src/components, "." and "../components" are the target, ".." is src and "../.." is the
    // root of the test tree; from src/components/ui, "../.." is src. In "s/x/..", s leads to
    // src/components, so x is the directory there and ".." comes back to the target. In
    // "shared/../escaped", shared leads to outside, whose parent is the root of the tree, so the
    // component would land outside the target although the text of the name seems to stay within
    // it.
    const Case cases[] = {
        {"card", {}, {{"src/components/card", "."}}, isTarget},
        {"card", {}, {{"src/components/card", "../components"}}, isTarget},
        // Above the target directory, the component index would be the
        // index of a directory that holds it: src/index.ts, the package's own.
        {"card", {}, {{"src/components/card", ".."}}, holdsTarget("src/components/card")},
        {"card", {}, {{"src/components/card", "../.."}}, holdsTarget("src/components/card")},
        {"ui/card",
         {"src/components/ui"},
         {{"src/components/ui/card", "../.."}},
         holdsTarget("src/components/ui/card")},
        {"card",
         {"src/components/card"},
         {{"src/components/card/index.ts", "../index.ts"}},
         "Error creating component: the component index src/components/card/index.ts is the "
         "main index src/components/index.ts\n"},
        {"card",
         {"src/components/card"},
         {{"src/components/card/card.stories.tsx", "../index.ts"}},
         "Error creating component: the component file src/components/card/card.stories.tsx is "
         "the main index src/components/index.ts\n"},
        {"s/x/..",
         {"src/components/x"},
         {{"src/components/s", "."}},
         "Error creating component: the component name \"s/x/.." + dotDot},
        {"shared/../escaped",
         {"outside"},
         {{"src/components/shared", "../../outside"}},
         "Error creating component: the component name \"shared/../escaped" + dotDot},
    };
    for (const Case& c : cases) {
        for (const std::string& directory : c.directories) {
            fs::create_directories(at(directory));
        }
        for (const auto& [link, target] : c.symlinks) {
            // With an error_code the call reports failure instead of throwing, so a system that
            // denies symlinks to this user skips the test. The skip leaves the whole test,
            // including the cases still to come.
            std::error_code error;
            fs::create_symlink(target, at(link), error);
            if (error) {
                GTEST_SKIP() << "this system cannot create a symlink here: " << error.message();
            }
        }
        // The snapshot is taken once the links and directories of the case are in place, so any
        // difference afterwards comes from the run alone.
        const std::vector<std::string> before = tree();
        const ChildRun result = run({c.name, targetDirectory});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.out, c.message);
        EXPECT_EQ(tree(), before) << c.name << ": nothing is created";
        EXPECT_EQ(mainIndex(), mainIndexText) << c.name;
        EXPECT_EQ(pnpmLog(), "") << c.name;
        // fs::remove deletes the link itself and not what it points to, so clearing a link to "."
        // or "../.." leaves the rest of the tree alone.
        for (const auto& [link, target] : c.symlinks) {
            fs::remove(at(link));
        }
        // Removing the whole directory also clears anything a run wrote there when it was not
        // refused, so one failing case does not disturb the next.
        for (const std::string& directory : c.directories) {
            fs::remove_all(at(directory));
        }
        writeBytes(at("src/components/index.ts"), mainIndexText); // for the next case, if it failed
        fs::remove(at("pnpm.log"));
    }
}

// A main index linked into a component directory that is not there yet
// leads nowhere until the run makes that directory: it is found after,
// so that the component index is never written through the link.
TEST_F(CliTest, AMainIndexLinkedIntoTheNewComponentIsNeverWrittenThrough) {
    fs::remove(at("src/components/index.ts"));
    std::error_code error;
    // The link dangles at this point, since src/components/card does not exist. Comparing paths
    // before the run makes that directory would find no match.
    fs::create_symlink("card/index.ts", at("src/components/index.ts"), error);
    if (error) {
        GTEST_SKIP() << "this system cannot create a symlink here: " << error.message();
    }
    const ChildRun result = run({"card", targetDirectory});
    // Unlike in the table above, the tree is not compared here: the refusal can come only once the
    // component directory has been made. What must hold is that no command ran and the message
    // names both files.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out,
              "Error creating component: the component index "
              "src/components/card/index.ts is the main index src/components/index.ts\n");
    EXPECT_EQ(pnpmLog(), "");
}

// A name with separators takes part in the paths as typed, so the file
// names carry the separators too and need their directories to exist.
// The paths are joined as typed; the export line names the directory made,
// so that each spelling of one directory registers it once.
TEST_F(CliTest, NamesWithSeparatorsAreUsedAsTyped) {
    // The first spelling adds the export line and the other two must find it there, so the index
    // holds it once after each pass. The component's own index keeps './card' and does not become
    // '././card'.
    for (const std::string name : {"card", "./card", ".//card"}) {
        EXPECT_EQ(run({name, targetDirectory}).exitCode, 0) << name;
        EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText) << name;
        EXPECT_EQ(readBytes(at("src/components/card/index.ts")), "export * from './card'") << name;
    }
    EXPECT_NE(
        readBytes(at("src/components/card/card.tsx")).find("import s from './card.module.scss'\n"),
        std::string::npos);
    // The exact list shows that three runs under three spellings wrote the same four files and
    // left nothing else. The outer parentheses keep the commas inside the braces from splitting
    // the macro's arguments.
    EXPECT_EQ(
        testing_support::entryNames(at("src/components/card")),
        (std::vector<std::string>{"card.module.scss", "card.stories.tsx", "card.tsx", "index.ts"}));

    // Only the parent is made here. The run creates ui/card inside it, then appends the whole name
    // again for the file, which gives ui/card/ui/card.tsx, and the inner ui directory is not
    // there.
    fs::create_directory(at("src/components/ui"));
    const ChildRun missing = run({"ui/card", targetDirectory});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "Error creating component: open src/components/ui/card/ui/card.tsx: " +
                               systemReason("No such file or directory", win32::pathNotFound) +
                               "\n");

    // fs::create_directory makes a single level, so this line relies on the failed run above
    // having left src/components/ui/card behind.
    fs::create_directory(at("src/components/ui/card/ui"));
    EXPECT_EQ(run({"ui/card", targetDirectory}).exitCode, 0);
    // Capitalising looks at the first character of the whole name, not of its last part, so the
    // result is "Ui/card" and not "ui/Card".
    EXPECT_NE(readBytes(at("src/components/ui/card/ui/card.tsx"))
                  .find("export const Ui/card: React.FC<Ui/cardProps>"),
              std::string::npos);
    EXPECT_EQ(readBytes(at("src/components/ui/card/index.ts")), "export * from './ui/card'");
}

TEST_F(CliTest, ExistingComponentDirectoryIsReused) {
    fs::create_directories(at("src/components/card"));
    // The old file is longer than the new text, so overwriting it without cutting it short would
    // leave a tail of x characters and fail the exact comparison.
    writeBytes(at("src/components/card/card.tsx"),
               "old content that is much longer than the new one\n" + std::string(5000, 'x'));
    // A file that is not one of the four generated ones must survive, which shows that the
    // directory is reused and not emptied or recreated.
    writeBytes(at("src/components/card/notes.md"), "keep me");
    EXPECT_EQ(run({"card", targetDirectory}).exitCode, 0);
    EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), cardSource);
    EXPECT_EQ(readBytes(at("src/components/card/notes.md")), "keep me");
}

// A component file that is a hard link of another file (which Windows lets
// any user make of a file they can write, and Linux with protected_hardlinks
// off) is replaced by a new file at its name: the other name keeps its
// content, whichever of the four it is.
TEST_F(CliTest, AComponentFileWithOtherLinksIsReplacedNotWrittenThrough) {
    const std::string precious = "{\"keep\": \"me\"}\n";
    for (const std::string file :
         {"card.tsx", "card.module.scss", "index.ts", "card.stories.tsx"}) {
        // Each pass starts from an empty component directory, so that exactly one of the four
        // files is a link and the other three are created new.
        fs::remove_all(at("src/components/card"));
        fs::create_directories(at("src/components/card"));
        writeBytes(at("precious.json"), precious);
        const fs::path linked = at("src/components/card/" + file);
#ifdef _WIN32
        // CreateHardLinkW takes the new name first and the existing file second, the reverse of
        // fs::create_hard_link below.
        ASSERT_TRUE(::CreateHardLinkW(linked.c_str(), at("precious.json").c_str(), nullptr));
#else
        fs::create_hard_link(at("precious.json"), linked);
#endif
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << file << ": " << result.out;
        EXPECT_EQ(readBytes(at("precious.json")), precious) << file;
        EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), cardSource) << file;
        EXPECT_EQ(readBytes(at("src/components/card/index.ts")), cardIndex) << file;
#ifndef _WIN32 // MinGW's std::filesystem counts one link for every file
        // A count of one on both sides shows that the two names no longer share a file. Rewriting
        // the shared file in place would leave both counts at two.
        EXPECT_EQ(fs::hard_link_count(linked), 1U) << file;
        EXPECT_EQ(fs::hard_link_count(at("precious.json")), 1U) << file;
#endif
    }
    EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
}

TEST_F(CliTest, ATargetDirectoryWithATrailingSlashIsUsedAsTyped) {
    const ChildRun result = run({"card", "src/components/"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), cardSource);
    // The path is joined by adding a slash whatever the target ends with, so "src/components/"
    // gives pnpm the doubled slash in "src/components//card".
    EXPECT_EQ(pnpmLog(), commandRecords("src/components//card"));
}

#ifndef _WIN32 // Windows keeps no control character in a file name
// A path in a message is shown with its control characters escaped, so
// that it can neither recolour, move or clear the terminal nor make one
// message two lines; what pnpm prints reaches the terminal as it came.
TEST_F(CliTest, MessagesShowThePathsControlCharactersEscaped) {
    // This directory has a tab in its name and no index.ts, so the component is generated and the
    // commands run before the main index fails to open. That brings the path into the later of the
    // two error messages.
    fs::create_directories(at("t\tdir"));
    // The literal is split because a hexadecimal escape takes every hex digit after it: written in
    // one piece, "\x9b2" would be read as a single escape. The two bytes are the UTF-8 form of
    // U+009B, a control character that terminals may treat like ESC followed by "[".
    fs::create_directories(at("bro\xc2\x9b"
                              "2Jken"));
    // The file gets execute permission but holds plain text with no program header, so the system
    // finds it and then refuses to run it with "Exec format error".
    writeBytes(at("bro\xc2\x9b"
                  "2Jken/pnpm"),
               "not a program");
    ::chmod(at("bro\xc2\x9b"
               "2Jken/pnpm")
                .c_str(),
            0755);
    const std::string colours = "\x1b[31mred\x1b[0m \xc2\x9b"
                                "2J\r\n";
    struct Case {
        std::string name;
        std::string target;
        std::map<std::string, std::string> environment;
        std::string out;
    };
    const std::string missing = systemReason("No such file or directory", win32::pathNotFound);
    // The doubled backslashes stand for the visible text of an escape: an ESC byte is expected as
    // the four characters \x1b, a newline as \n and a tab as \t. U+009B is shown as its two bytes,
    // \xc2\x9b. The last case passes through pnpm instead, so its bytes are expected raw, once for
    // each command.
    const Case cases[] = {
        {"a missing target",
         "no\x1b[31mpe\nx",
         {},
         "Error creating component: mkdir no\\x1b[31mpe\\nx/card: " + missing + "\n"},
        {"a target without an index",
         "t\tdir",
         {},
         goodCommandsTranscript() + "Error updating main index: open t\\tdir/index.ts: " + missing +
             "\n"},
        {"a pnpm that cannot start",
         std::string(targetDirectory),
         {{"PATH", at("bro\xc2\x9b"
                      "2Jken")
                       .string()}},
         [this] {
             // The lambda is called on the spot, so the line is built once and used twice. Both
             // commands fail to start and each reports it, which shows that the first failure does
             // not stop the second.
             const std::string line = "Error executing command: fork/exec " + at("bro").string() +
                                      "\\xc2\\x9b"
                                      "2Jken/pnpm: Exec format error\n\n";
             return line + line;
         }()},
        {"pnpm's own output",
         std::string(targetDirectory),
         {{"FAKE_PNPM_TEXT", colours}},
         colours + "\n\n" + colours + "\n\n"},
    };
    for (const Case& c : cases) {
        // qemu-user runs posix_spawn's vfork child as a fork, so the exec
        // error is lost there (CliTest.APnpmThatFailsToStartNamesItsPath).
        if (c.name == "a pnpm that cannot start" && testing_support::builtProgramsRunEmulated()) {
            continue;
        }
        // Options are copied before the case adds its variables and put back after the run.
        // Otherwise the PATH of the third case would also apply to the fourth, whose pnpm has to
        // start.
        const testing_support::ChildOptions before = options_;
        for (const auto& [name, value] : c.environment) {
            options_.environment[name] = value;
        }
        const ChildRun result = run({"card", c.target});
        options_ = before;
        EXPECT_EQ(result.out, c.out) << c.name;
        fs::remove_all(at("src/components/card"));
        fs::remove_all(at("t\tdir/card"));
    }
}
#endif

TEST_F(CliTest, GenerationErrorsStopTheRunBeforeTheMainIndex) {
    struct Case {
        std::string target;
        std::string message;
    };
    // A plain file holds the name where the component directory should go. The expected message
    // names the open of card.tsx, so the failure shows at the first file and not when the
    // directory is made.
    fs::create_directories(at("src/blocked"));
    writeBytes(at("src/blocked/card"), "a file where the directory should be");
    writeBytes(at("src/blocked/index.ts"), mainIndexText);
    const Case cases[] = {
        {"nope", "Error creating component: mkdir nope/card: " +
                     systemReason("No such file or directory", win32::pathNotFound) + "\n"},
        {"src/blocked", "Error creating component: open src/blocked/card/card.tsx: " +
                            systemReason("Not a directory", win32::pathNotFound) + "\n"},
    };
    for (const Case& c : cases) {
        const ChildRun result = run({"card", c.target});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, c.message);
    }
    // The log is read once after the loop, so it covers both failures.
    EXPECT_EQ(pnpmLog(), "") << "no command runs after a failed generation";
    EXPECT_EQ(readBytes(at("src/blocked/index.ts")), mainIndexText);
    // The run makes the component directory only and not its missing parents, so a mistyped target
    // is reported and does not appear on disk.
    EXPECT_FALSE(fs::exists(at("nope")));
}

TEST_F(CliTest, MainIndexErrorsComeAfterGenerationAndTheCommands) {
    struct Case {
        std::string setUp; // "missing" or "directory"
        std::string reason;
    };
    // On POSIX systems a directory can be opened for reading and only the read fails, hence the
    // verb "read" in one message and "open" in the other.
    const Case cases[] = {
        {"missing", "open src/components/index.ts: " +
                        systemReason("No such file or directory", win32::fileNotFound)},
#ifdef _WIN32 // a directory cannot be opened as a file at all
        {"directory", "open src/components/index.ts: " + systemReason("", win32::accessDenied)},
#else
        {"directory", "read src/components/index.ts: Is a directory"},
#endif
    };
    for (const Case& c : cases) {
        // remove_all handles the plain file of the fixture as well as a directory at the same
        // path, so the order of the cases does not matter.
        fs::remove_all(at("src/components/index.ts"));
        fs::remove(at("pnpm.log"));
        if (c.setUp == "directory") {
            fs::create_directory(at("src/components/index.ts"));
        }
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 1);
        // The whole command transcript comes before the error: the index is touched last, and the
        // component files stay in place when it fails.
        EXPECT_EQ(result.out,
                  goodCommandsTranscript() + "Error updating main index: " + c.reason + "\n");
        EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), cardSource);
        EXPECT_EQ(c.setUp == "directory", fs::is_directory(at("src/components/index.ts")))
            << "a missing main index is never created";
    }
}

// A byte-order mark is one only as the file's first bytes: the line goes
// right after it, and is found after it. Each case through a copy renamed
// over the index and, the index hard-linked, written in place.
TEST_F(CliTest, MainIndexKeepsItsBytesAndGainsTheLineOnce) {
    struct Case {
        std::string before;
        std::string after;
    };
    const std::string line = cardExportLine;
    const std::string mark = "\xef\xbb\xbf";
    // With two marks in a row the line goes between them, since the second is ordinary content.
    // Two of the three mark bytes are no mark, so the line goes in front of them. Carriage returns
    // already present are kept, while the added line ends in a plain newline. Double quotes,
    // './cards' and './car' do not count as the line for card.
    const Case cases[] = {
        {"", line},
        {"export * from './a'\r\nexport * from './b'\r\n",
         line + "export * from './a'\r\nexport * from './b'\r\n"},
        {mark + "export * from './a'\n", mark + line + "export * from './a'\n"},
        {mark, mark + line},
        {mark + line, mark + line},
        {mark + mark + "x", mark + line + mark + "x"},
        {"\xef\xbb", line + "\xef\xbb"},
        {"x" + mark, line + "x" + mark},
        {"export * from \"./card\"\n", line + "export * from \"./card\"\n"},
        {"export * from './cards'\n", line + "export * from './cards'\n"},
        {"export * from './car'\n", line + "export * from './car'\n"},
    };
    const fs::path index = at("src/components/index.ts");
    const fs::path link = at("index-link.ts");
    for (const bool linked : {false, true}) {
        for (const Case& c : cases) {
            // The link from the previous case goes first: without this the unlinked pass would not
            // have a single-link index, and creating a link over an existing name fails.
            fs::remove(link);
            writeBytes(index, c.before);
            if (linked) {
#ifdef _WIN32
                ASSERT_TRUE(::CreateHardLinkW(link.c_str(), index.c_str(), nullptr));
#else
                fs::create_hard_link(index, link);
#endif
            }
            EXPECT_EQ(run({"card", targetDirectory}).exitCode, 0);
            EXPECT_EQ(mainIndex(), c.after) << (linked ? "in place" : "a copy");
            EXPECT_EQ(run({"card", targetDirectory}).exitCode, 0);
            EXPECT_EQ(mainIndex(), c.after) << "a second run adds nothing";
            if (linked) {
                // The second name still shows the new content, so the shared file was written. A
                // copy renamed over the index would have left the old bytes under this name.
                EXPECT_EQ(readBytes(link), c.after) << "the file itself was written";
            }
        }
    }
}

TEST_F(CliTest, MainIndexThatHasTheLineIsNotWritten) {
    const fs::path index = at("src/components/index.ts");
    // The line counts as present wherever its text occurs: inside a comment, before a semicolon,
    // or at the end of a file without a final newline.
    for (const std::string_view content :
         {"// export * from './card'\n", "export * from './card';\n",
          "export * from './button'\nexport * from './card'"}) {
        writeBytes(index, std::string(content));
        // The time is moved back a day so that any write, even one of identical bytes, would
        // visibly bring it forward. A fresh time might not differ from that of a write moments
        // later.
        fs::last_write_time(index, fs::file_time_type::clock::now() - std::chrono::hours(24));
        // Read back: the file system keeps times at its own resolution.
        const auto past = fs::last_write_time(index);
        EXPECT_EQ(run({"card", targetDirectory}).exitCode, 0);
        EXPECT_EQ(mainIndex(), content);
        EXPECT_EQ(fs::last_write_time(index), past);
    }
}

TEST_F(CliTest, MainIndexKeepsItsModeAndNoTemporaryFileIsLeft) {
    const fs::path index = at("src/components/index.ts");
#ifndef _WIN32 // Windows has no mode bits; its attributes are tested on their own
    // This is mode 0640, which a file created with common defaults such as 0644 or 0600 would not
    // have. A replacement that did not copy the mode would therefore show.
    fs::permissions(index, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    EXPECT_EQ(run({"card", targetDirectory}).exitCode, 0);
#ifndef _WIN32
    EXPECT_EQ(fs::status(index).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    // A temporary file left beside the index would appear as a third entry.
    EXPECT_EQ(testing_support::entryNames(at(targetDirectory)),
              (std::vector<std::string>{"card", "index.ts"}));
}

#ifndef _WIN32
// Root, whom "/card" would have let write at the root of the file system,
// is covered by the table above when the suite runs as root; an ordinary
// user, whom mkdir would have stopped, gets the same refusal.
TEST_F(CliTest, AnEmptyTargetIsRefusedForAnOrdinaryUserToo) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    }
    // The whole tree is handed to the unprivileged user, so that missing permissions inside it
    // cannot be what stops the run. The iterator does not yield its starting directory, which
    // needs a call of its own.
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
        ::chown(entry.path().c_str(), testing_support::nobody, testing_support::nogroup);
    }
    ::chown(root_.path().c_str(), testing_support::nobody, testing_support::nogroup);
    const std::vector<std::string> before = tree();
    // The order matters: setpriv reads its own options first, then the program to start, then that
    // program's arguments. --clear-groups drops root's supplementary groups, which would otherwise
    // remain after the change of user.
    std::vector<std::string> arguments{"--reuid=" + std::to_string(testing_support::nobody),
                                       "--regid=" + std::to_string(testing_support::nogroup),
                                       "--clear-groups"};
    // The command may be several words, so all of them are passed on in order. Moving them out is
    // fine because the temporary vector lives until the loop ends and is not used again.
    for (std::string& word : testing_support::builtProgramCommand(MKCOMPONENT_PATH)) {
        arguments.push_back(std::move(word));
    }
    arguments.emplace_back("card");
    arguments.emplace_back("");
    const ChildRun result = testing_support::runChild("/usr/bin/setpriv", arguments, options_);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "Error creating component: the target directory is empty\n");
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(pnpmLog(), "");
}
#endif

} // namespace
} // namespace cli
