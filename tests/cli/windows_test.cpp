// What only Windows has, seen from outside: pnpm.cmd run through cmd.exe,
// PATHEXT, the current-directory rule, "\" in names, and the main index
// replaced with its attributes and other programs' open handles in play.
#include "card_texts.hpp"
#include "cli_fixture.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

namespace cli {
namespace {

using testing_support::cardSource;
using testing_support::win32Message;

// pnpm as npm installs it on Windows: a pnpm.cmd beside an extensionless
// shell script that must not be taken for a program. The fake it calls
// lives in a directory of its own.
class PnpmCmdTest : public CliTest {
  protected:
    PnpmCmdTest() {
        fs::remove(at(pnpmFileName));
        fs::create_directory(at("tools"));
        fs::copy_file(testing_support::builtProgram(FAKE_PNPM_PATH), at("tools/fake_pnpm.exe"));
        writeBytes(at("bin/pnpm"), "#!/bin/sh\nexec node \"$basedir/pnpm.cjs\" \"$@\"\n");
        writeBytes(at("bin/pnpm.cmd"), "@\"%~dp0..\\tools\\fake_pnpm.exe\" %*\r\n");
    }
};

TEST_F(PnpmCmdTest, NamesReachPnpmAsDataThroughCmd) {
    // A name can hold neither '"' nor '|' on Windows (the unit tests pass
    // those to a batch file directly); these are the rest of cmd.exe's
    // specials.
    const std::string names[] = {
        "card", "my card", "a & echo INJECTED & b", "a^b", "(x) !PATH! ;y,z=", "日本",
    };
    for (const std::string& name : names) {
        fs::remove(at("pnpm.log"));
        const ChildRun result = run({name, targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << name;
        EXPECT_EQ(result.out, goodCommandsTranscript()) << name;
        EXPECT_EQ(pnpmLog(), commandRecords(std::string(targetDirectory) + "/" + name));
    }
}

TEST_F(PnpmCmdTest, ANameWithPercentSignsReachesPnpmUnexpanded) {
    if (testing_support::runningUnderWine()) {
        GTEST_SKIP() << "Wine's cmd expands %...% again inside substituted batch arguments, "
                        "which the cmd of Windows does not";
    }
    const std::string name = "100% %PATH% %cd:~,%";
    EXPECT_EQ(run({name, targetDirectory}).exitCode, 0);
    EXPECT_EQ(pnpmLog(), commandRecords(std::string(targetDirectory) + "/" + name));
}

TEST_F(PnpmCmdTest, ItsExitStatusIsReported) {
    options_.environment["FAKE_PNPM_FAIL"] = "format:file";
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Error executing command: exit status 1\n" + fakeOutput("format:file") +
                              "\n" + fakeOutput("lint:file") + "\n");
}

// npm puts pnpm, pnpm.cmd and pnpm.ps1 side by side; only what
// CreateProcessW can start is a candidate, whatever else PATHEXT lists.
TEST_F(CliTest, PathExtFromTheEnvironmentDecidesBetweenExeAndCmd) {
    writeBytes(at("bin/pnpm.cmd"), "@echo via pnpm.cmd\r\n@\"%~dp0pnpm.exe\" %*\r\n");
    writeBytes(at("bin/pnpm.ps1"), "& \"$PSScriptRoot/pnpm.exe\" $args\r\n");
    writeBytes(at("bin/pnpm"), "#!/bin/sh\nexec \"$(dirname \"$0\")/pnpm.exe\" \"$@\"\n");
    const std::string viaCmd = "via pnpm.cmd\r\n";
    const std::string throughCmd =
        viaCmd + fakeOutput("format:file") + "\n" + viaCmd + fakeOutput("lint:file") + "\n";
    struct Case {
        std::string pathExt;
        std::string out;
    };
    const Case cases[] = {
        {".COM;.EXE;.BAT;.CMD", goodCommandsTranscript()},
        {".CMD;.EXE", throughCmd},
        {".PS1;.CMD;.EXE", throughCmd},
        {".;.CMD", throughCmd},
        {".PS1;.COM;.EXE;.BAT;.CMD", goodCommandsTranscript()},
    };
    for (const Case& c : cases) {
        options_.environment["PATHEXT"] = c.pathExt;
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.out) << "PATHEXT=" << c.pathExt;
    }
}

// cmd.exe expands the whole line it is given, the script's own path
// included: unescaped, "%DECOY%" in a folder's name has it run the
// pnpm.cmd of the folder that the expansion names.
TEST_F(CliTest, TheBatchFileFoundIsTheOneThatRuns) {
    fs::create_directories(at("tools %DECOY%"));
    fs::create_directories(at("tools elsewhere"));
    // Named without "%~dp0", which Wine's cmd would expand once more.
    const std::string fake = at(pnpmFileName).make_preferred().string();
    writeBytes(at("tools %DECOY%/pnpm.cmd"), "@echo found\r\n@\"" + fake + "\" %*\r\n");
    writeBytes(at("tools elsewhere/pnpm.cmd"), "@echo decoy\r\n");
    options_.environment["PATH"] = at("tools %DECOY%").string();
    options_.environment["PATHEXT"] = ".CMD";
    options_.environment["DECOY"] = "elsewhere";
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "found\r\n" + fakeOutput("format:file") + "\nfound\r\n" +
                              fakeOutput("lint:file") + "\n");
    EXPECT_EQ(pnpmLog(), commandRecords("src/components/card"));
}

TEST_F(CliTest, APnpmInTheCurrentDirectoryIsNotRun) {
    fs::copy_file(testing_support::builtProgram(FAKE_PNPM_PATH), at("pnpm.exe"));
    fs::create_directory(at("empty"));
    struct Case {
        std::string path;
        std::optional<std::string> skipCurrentDirectory; // NoDefaultCurrentDirectoryInExePath
        std::string out;
    };
    const auto twice = [](const std::string& reason) {
        const std::string line = "Error executing command: " + reason + "\n\n";
        return line + line;
    };
    const Case cases[] = {
        {at("empty").string(), std::nullopt, twice(foundRelative)},
        {at("bin").string(), std::nullopt, twice(foundRelative)},        // another pnpm on PATH
        {root_.path().string(), std::nullopt, goodCommandsTranscript()}, // the same file
        {at("empty").string(), "", twice(notFoundOnPath)},
        {at("bin").string(), "1", goodCommandsTranscript()},
    };
    for (const Case& c : cases) {
        options_.environment["PATH"] = c.path;
        options_.environment["NoDefaultCurrentDirectoryInExePath"] = c.skipCurrentDirectory;
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.out)
            << "PATH=" << c.path << " NoDefault..=" << c.skipCurrentDirectory.value_or("(unset)");
    }
}

TEST_F(CliTest, BackslashesSeparateNameSegmentsToo) {
    const std::vector<std::string> before = tree();
    const std::string refusal = "\" does not name a directory inside the target directory\n";
    for (const std::string name : {"x\\..", "..\\x", ".\\", "a\\..\\..\\b", "ui/..\\.."}) {
        const ChildRun result = run({name, targetDirectory});
        EXPECT_EQ(result.exitCode, 1) << name;
        EXPECT_EQ(result.out, "Error creating component: the component name \"" + name + refusal);
    }
    EXPECT_EQ(tree(), before);
}

// In the export line "\\" is "/" as well: a "\\" there would be read as an
// escape ("\\u" of "ui\\utils" breaks the whole main index, "\\b" of ".\\box"
// is a backspace). Each spelling of one directory gives one line, which
// names the directory made.
TEST_F(CliTest, BackslashesAreSlashesInTheExportLine) {
    fs::create_directories(at("src/components/ui/card/ui"));
    fs::create_directories(at("src/components/ui/utils/ui"));
    struct Case {
        std::string name;
        std::string modulePath;
        std::string file; // the component source, below the target
    };
    const Case cases[] = {
        {"ui/card", "ui/card", "ui/card/ui/card.tsx"},
        {"ui\\card", "ui/card", "ui/card/ui/card.tsx"},
        {"ui\\utils", "ui/utils", "ui/utils/ui/utils.tsx"},
        {".\\box", "box", "box/box.tsx"},
        {"./box", "box", "box/box.tsx"},
        {"box", "box", "box/box.tsx"},
    };
    std::string expectedLog;
    for (const Case& c : cases) {
        const ChildRun result = run({c.name, targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.out;
        EXPECT_TRUE(fs::exists(at("src/components/" + c.file))) << c.name;
        EXPECT_EQ(readBytes(at("src/components/" + c.modulePath + "/index.ts")),
                  "export * from './" + c.modulePath + "'")
            << c.name;
        expectedLog += commandRecords("src/components/" + c.name);
    }
    EXPECT_EQ(mainIndex(), "export * from './box'\nexport * from './ui/utils'\n"
                           "export * from './ui/card'\n" +
                               std::string(mainIndexText));
    EXPECT_EQ(pnpmLog(), expectedLog);
}

// "Q:" is the current directory of drive Q, as `dir Q:` reads it, not its
// root; run from the target directory itself, "Q:" is that directory.
TEST_F(CliTest, ADriveAloneIsThatDrivesCurrentDirectory) {
    const std::string drive = root_.path().string().substr(0, 2);
    ASSERT_EQ(drive[1], ':') << root_.path();
    const fs::path atRoot = drive + "\\" + "card";
    std::error_code ignored;
    fs::remove_all(atRoot, ignored); // what a run of a program with this fault left
    options_.workingDirectory = at(targetDirectory);
    struct Case {
        std::string target;
        std::string componentDirectory; // below the project
    };
    const Case cases[] = {
        {drive, "src/components/card"},
        {drive + "ui", "src/components/ui/card"},
    };
    fs::create_directories(at("src/components/ui"));
    writeBytes(at("src/components/ui/index.ts"), mainIndexText);
    for (const Case& c : cases) {
        const ChildRun result = run({"card", c.target});
        const bool wroteAtTheRoot = fs::exists(atRoot);
        fs::remove_all(atRoot, ignored);
        EXPECT_FALSE(wroteAtTheRoot) << c.target;
        EXPECT_EQ(result.exitCode, 0) << c.target << ": " << result.out;
        EXPECT_EQ(testing_support::entryNames(at(c.componentDirectory)),
                  (std::vector<std::string>{"card.module.scss", "card.stories.tsx", "card.tsx",
                                            "index.ts"}))
            << c.target;
        EXPECT_EQ(readBytes(at(c.componentDirectory).parent_path() / "index.ts"),
                  cardExportLine + mainIndexText);
    }
}

// Windows lets a program use paths past MAX_PATH only when its manifest
// says it is long-path aware; Wine allows them regardless, so the manifest
// is read from the built program itself.
TEST(ProgramManifest, DeclaresLongPathsTheSupportedWindowsAndNoElevation) {
    const std::wstring program = testing_support::builtProgram(MKCOMPONENT_PATH).wstring();
    const HMODULE image = ::LoadLibraryExW(
        program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr) << win32Message(::GetLastError());
    const HRSRC resource = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr) << "no application manifest";
    const HGLOBAL loaded = ::LoadResource(image, resource);
    const std::string manifest(static_cast<const char*>(::LockResource(loaded)),
                               ::SizeofResource(image, resource));
    ::FreeLibrary(image);
    for (const std::string_view part : {
             std::string_view(">true</longPathAware>"),
             std::string_view("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), // Windows 10 and 11
             std::string_view("level=\"asInvoker\""),
         }) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part << " in:\n" << manifest;
    }
}

// Past MAX_PATH, as typed and as a "\\?\" path: the program declares
// itself long-path aware, every path the system hands back has room, and
// after "\\?\" the separators are the ones the system does not translate.
TEST_F(CliTest, TargetsLongerThanMaxPathWork) {
    fs::path deep = at(targetDirectory);
    while (deep.native().size() <= 300) {
        deep /= std::string(40, 'd');
    }
    fs::create_directories(deep);
    const std::string target = deep.make_preferred().string();
    for (const std::string& typed : {target, "\\\\?\\" + target}) {
        writeBytes(deep / "index.ts", mainIndexText);
        const ChildRun result = run({"card", typed});
        EXPECT_EQ(result.exitCode, 0) << typed;
        EXPECT_EQ(result.out, goodCommandsTranscript()) << typed;
        EXPECT_EQ(readBytes(deep / "card/card.tsx"), cardSource) << typed;
        EXPECT_EQ(readBytes(deep / "index.ts"), cardExportLine + mainIndexText) << typed;
        // The checks of the component's place see through either spelling.
        const ChildRun other = run({"CARD", typed});
        EXPECT_EQ(other.exitCode, 1) << typed;
        EXPECT_NE(other.out.find("\" leads to "), std::string::npos) << other.out;
    }
}

// Windows keeps names of up to 255 UTF-16 units: a name whose four files
// cannot all be made is refused before the directory or any file is. The
// checks look only at the target directory: std::filesystem cannot follow
// the component's paths, which are longer than MAX_PATH here.
TEST_F(CliTest, NamesPastTheNameLimitAreRefusedBeforeAnythingIsMade) {
    const auto repeated = [](std::string_view unit, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) {
            text.append(unit);
        }
        return text;
    };
    struct Case {
        std::string name;
        std::size_t units; // of the longest file name, 0 when it fits
    };
    const std::string han = "\xe6\x97\xa5";      // one unit, three bytes
    const std::string face = "\xf0\x9f\x98\x80"; // two units (a surrogate pair)
    const Case cases[] = {
        {std::string(244, 'n'), 256},
        {std::string(250, 'n'), 262},
        {repeated(han, 244), 256},
        {repeated(face, 122), 256},
        // 243 of "han" would fit too, but not in the 255 bytes of the Linux
        // file system below Wine.
        {std::string(243, 'n'), 0},
    };
    std::vector<std::string> entries{"index.ts"};
    for (const Case& c : cases) {
        const ChildRun result = run({c.name, targetDirectory});
        if (c.units == 0) {
            EXPECT_EQ(result.exitCode, 0) << c.name;
            EXPECT_EQ(result.out, goodCommandsTranscript());
            EXPECT_EQ(mainIndex(), "export * from './" + c.name + "'\n" + mainIndexText);
            entries.push_back(c.name);
            std::sort(entries.begin(), entries.end());
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.name;
            EXPECT_EQ(result.out, "Error creating component: the component name \"" + c.name +
                                      "\" is too long: the file name " + c.name +
                                      ".module.scss would be " + std::to_string(c.units) +
                                      " UTF-16 units, and src/components keeps at most 255\n");
            EXPECT_EQ(pnpmLog(), "");
            EXPECT_EQ(mainIndex(), mainIndexText);
        }
        EXPECT_EQ(testing_support::entryNames(at(targetDirectory)), entries) << c.name;
        writeBytes(at("src/components/index.ts"), mainIndexText);
        fs::remove(at("pnpm.log"));
    }
}

// A lone surrogate has no UTF-8 form: made U+FFFD, each of these names
// would write the same files as the others.
TEST_F(CliTest, ArgumentsThatAreNotValidUnicodeAreRefused) {
    const std::vector<std::string> before = tree();
    const std::string name = "Error creating component: the component name is not valid Unicode: "
                             "it holds a lone UTF-16 surrogate\n";
    const std::string target = "Error creating component: the target directory is not valid "
                               "Unicode: it holds a lone UTF-16 surrogate\n";
    struct Case {
        std::string name;
        std::string target;
        std::string out;
    };
    const Case cases[] = {
        {"card\xed\xa0\x80", targetDirectory, name},         // U+D800
        {"card\xed\xb0\x80", targetDirectory, name},         // U+DC00
        {"card\xed\xa0\xbc", targetDirectory, name},         // U+D83C, a pair's first half
        {"\xed\xb0\x80\xed\xa0\xbc", targetDirectory, name}, // the halves in the wrong order
        {"card", "src/components\xed\xa0\x80", target},
    };
    for (const Case& c : cases) {
        const ChildRun result = run({c.name, c.target});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.out, c.out);
    }
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(mainIndex(), mainIndexText);
    EXPECT_EQ(pnpmLog(), "");

    // A whole pair is one character like any other.
    const std::string pair = "card\xf0\x9f\x8e\xa8";
    EXPECT_EQ(run({pair, targetDirectory}).exitCode, 0);
    EXPECT_TRUE(fs::exists(at(targetDirectory) / fs::u8path(pair) / fs::u8path(pair + ".tsx")));
}

// One folder, one spelling: a name that Windows would store otherwise, open
// as a device, or match to an existing entry in another case is refused
// before anything is made, and the message says why.
TEST_F(CliTest, NamesWindowsWouldNotKeepAsTypedAreRefused) {
    fs::create_directories(at("src/components/card"));
    fs::create_directories(at("src/components/ui"));
    writeBytes(at("src/components/card/card.tsx"), "the user's edits");
    const std::vector<std::string> before = tree();
    const std::string dot = "ends in a dot, which Windows removes from a file name";
    const std::string space = "ends in a space, which Windows removes from a file name";
    const std::string colon = "contains \":\", which Windows does not allow in a file name";
    const auto device = [](const std::string& name) {
        return "is the device " + name + " on Windows, which reserves that name with any extension";
    };
    const auto sameAs = [](const std::string& existing) {
        return "leads to src/components/" + existing +
               ": this file system does not tell the two spellings apart";
    };
    struct Case {
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {"card.", dot},
        {"card ", space},
        {"fresh.", dot},
        {"con", device("CON")},
        {"aux", device("AUX")},
        {"nul", device("NUL")},
        {"com1", device("COM1")},
        {"lpt1", device("LPT1")},
        {"Con.tsx", device("CON")},
        {"COM\xc2\xb9", device("COM\xc2\xb9")},
        {"Card", sameAs("card")},
        {"CARD", sameAs("card")},
        {"UI/card", sameAs("ui")},
        {"card:x", colon},
        {"card::$INDEX_ALLOCATION", colon},
        {"fresh:", colon},
        {"a*b", "contains \"*\", which Windows does not allow in a file name"},
        {"ui./card", "has a part \"ui.\" that " + dot},
        {"ui:x/card", "has a part \"ui:x\" that " + colon},
        {"nul/card", "has a part \"nul\" that " + device("NUL")},
    };
    for (const Case& c : cases) {
        const ChildRun result = run({c.name, targetDirectory});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.out, "Error creating component: the component name \"" + c.name + "\" " +
                                  c.reason + "\n");
    }
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), "the user's edits");
    EXPECT_EQ(mainIndex(), mainIndexText);
    EXPECT_EQ(pnpmLog(), "");
}

class MainIndexOnWindows : public CliTest {
  protected:
    [[nodiscard]] std::wstring index() const { return at("src/components/index.ts").wstring(); }
    [[nodiscard]] std::vector<std::string> targetEntries() const {
        return testing_support::entryNames(at(targetDirectory));
    }
    const std::string updated = cardExportLine + mainIndexText;
    const std::vector<std::string> untouchedEntries{"card", "index.ts"};
};

TEST_F(MainIndexOnWindows, AReadOnlyIndexIsRefusedAndKept) {
    ASSERT_TRUE(::SetFileAttributesW(index().c_str(), FILE_ATTRIBUTE_READONLY));
    const ChildRun result = run({"card", targetDirectory});
    ::SetFileAttributesW(index().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, goodCommandsTranscript() +
                              "Error updating main index: open src/components/index.ts: " +
                              win32Message(ERROR_ACCESS_DENIED) + "\n");
    EXPECT_EQ(mainIndex(), mainIndexText);
    EXPECT_EQ(targetEntries(), untouchedEntries);
}

TEST_F(MainIndexOnWindows, AHiddenIndexStaysHidden) {
    ASSERT_TRUE(::SetFileAttributesW(index().c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(run({"card", targetDirectory}).exitCode, 0);
    EXPECT_EQ(mainIndex(), updated);
    const DWORD attributes = ::GetFileAttributesW(index().c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0U);
    EXPECT_EQ(targetEntries(), untouchedEntries);
}

// Another program (an editor, an indexer, a virus scanner) has the index
// open while the run replaces it. Windows refuses to rename over or delete
// a file that is open, so the run waits for it, then writes in place where
// the holder's sharing lets it, and otherwise reports with the index kept.
TEST_F(MainIndexOnWindows, AHeldIndexIsWaitedForThenWrittenInPlace) {
    struct Case {
        std::string what;
        DWORD sharing;
    };
    const Case cases[] = {
        {"no delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"full sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const Case& c : cases) {
        writeBytes(at("src/components/index.ts"), mainIndexText);
        const HANDLE holder = ::CreateFileW(index().c_str(), GENERIC_READ, c.sharing, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const ChildRun result = run({"card", targetDirectory});
        ::CloseHandle(holder);
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.out, goodCommandsTranscript()) << c.what;
        EXPECT_EQ(mainIndex(), updated) << c.what;
        EXPECT_EQ(targetEntries(), untouchedEntries) << c.what << ": the temporary file is removed";
    }
}

// A holder that shares no writing leaves nothing to write through, and
// one that has the target directory open for deletion (a rename under way)
// keeps the run from holding it: the run waits for either as for a held
// rename, then reports it with the file kept. The component's file and
// the target directory first: nothing of the component is written then,
// and pnpm does not run.
TEST_F(MainIndexOnWindows, AFileHeldAgainstTheRunIsReportedAndKept) {
    const std::string sharingViolation = win32Message(ERROR_SHARING_VIOLATION);
    fs::create_directories(at("src/components/card"));
    writeBytes(at("src/components/card/card.tsx"), "the user's edits");
    struct Case {
        std::string held;
        DWORD access;
        DWORD sharing;
        std::string out;
    };
    const Case cases[] = {
        {"src/components/card/card.tsx", GENERIC_READ, FILE_SHARE_READ,
         "Error creating component: open src/components/card/card.tsx: " + sharingViolation + "\n"},
        {"src/components", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         "Error creating component: mkdir src/components/card: " + sharingViolation + "\n"},
        {"src/components/index.ts", GENERIC_READ, FILE_SHARE_READ,
         goodCommandsTranscript() +
             "Error updating main index: open src/components/index.ts: " + sharingViolation + "\n"},
    };
    for (const Case& c : cases) {
        const HANDLE holder =
            ::CreateFileW(at(c.held).wstring().c_str(), c.access, c.sharing, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const std::string source = readBytes(at("src/components/card/card.tsx"));
        const ChildRun result = run({"card", targetDirectory});
        ::CloseHandle(holder);
        EXPECT_EQ(result.exitCode, 1) << c.held;
        EXPECT_EQ(result.out, c.out) << c.held;
        if (c.held != "src/components/index.ts") {
            EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), source) << c.held;
            EXPECT_EQ(pnpmLog(), "") << c.held;
        }
        EXPECT_EQ(mainIndex(), mainIndexText) << c.held;
        EXPECT_EQ(targetEntries(), untouchedEntries) << c.held;
    }
}

// A holder that shares no writing but lets go within the wait, as a backup
// or sync tool does, or one with the target directory open for deletion:
// the run writes once it is free. Under a
// machine slow enough that the holder is gone before the run opens the
// file, the case still holds; it then shows less.
TEST_F(MainIndexOnWindows, AFileHeldAgainstTheRunForAWhileIsWaitedFor) {
    struct Case {
        std::string file;
        std::string sharing;
    };
    const Case cases[] = {
        {"src/components/card/card.tsx", "read"},
        {"src/components/card/card.tsx", "none"},
        {"src/components/index.ts", "read"},
        {"src/components/index.ts", "none"},
        {"src/components", "delete"},
    };
    for (const Case& c : cases) {
        const std::string what = c.file + " shared: " + c.sharing;
        fs::remove_all(at("src/components/card"));
        fs::create_directories(at("src/components/card"));
        writeBytes(at("src/components/card/card.tsx"), "the user's edits");
        writeBytes(at("src/components/index.ts"), mainIndexText);
        const fs::path ready = at("holder-ready");
        fs::remove(ready);
        std::atomic<bool> holderEnded = false;
        std::thread holder([&] {
            const ChildRun held = testing_support::runChild(
                testing_support::builtProgram(HOLD_FILE_PATH),
                {at(c.file).string(), ready.string(), "1000", c.sharing}, {});
            EXPECT_EQ(held.exitCode, 0) << what << ": the holder could not open the file";
            holderEnded = true;
        });
        while (!fs::exists(ready) && !holderEnded) {
            std::this_thread::yield();
        }
        const ChildRun result = run({"card", targetDirectory});
        holder.join();
        EXPECT_EQ(result.exitCode, 0) << what;
        EXPECT_EQ(result.out, goodCommandsTranscript()) << what;
        EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), testing_support::cardSource)
            << what;
        EXPECT_EQ(mainIndex(), updated) << what;
        EXPECT_EQ(targetEntries(), untouchedEntries) << what;
    }
}

// The file index of the file that has the name now (0 when it cannot be
// opened): a rename gives the name a new one.
ULONGLONG fileIndexOf(const std::wstring& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION status{};
    const bool known = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &status);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
    }
    return known ? (static_cast<ULONGLONG>(status.nFileIndexHigh) << 32U) | status.nFileIndexLow
                 : 0;
}

// The same from another process that lets go after a while, as a scanner
// does with a freshly written file: the run waits and replaces the index.
// A holder that lets go within the run's patience (here: as soon as the
// copy is seen) has the index renamed over, a new file; one that lets go
// after a fixed second may meet either the rename or the in-place write.
// Either way the index gains its line and nothing is left beside it.
TEST_F(MainIndexOnWindows, AnIndexHeldByAnotherProgramIsWaitedFor) {
    struct Case {
        std::string what;
        bool letsGoOnceTheCopyIsSeen;
    };
    const Case cases[] = {{"held for a second", false}, {"let go once the copy is seen", true}};
    for (const Case& c : cases) {
        writeBytes(at("src/components/index.ts"), mainIndexText);
        const fs::path ready = at("holder-ready");
        const fs::path letGo = at("holder-let-go");
        fs::remove(ready);
        fs::remove(letGo);
        const ULONGLONG before = fileIndexOf(index());
        // Held without delete sharing, the index cannot be renamed over
        // (Wine lets a rename replace a file held with it).
        const std::vector<std::string> holderArguments =
            c.letsGoOnceTheCopyIsSeen
                ? std::vector<std::string>{at("src/components/index.ts").string(), ready.string(),
                                           letGo.string(), "no-delete-sharing"}
                : std::vector<std::string>{at("src/components/index.ts").string(), ready.string(),
                                           "1000"};
        testing_support::ChildOptions quiet;
        std::atomic<bool> holderEnded = false;
        std::thread holder([&] {
            const ChildRun held = testing_support::runChild(
                testing_support::builtProgram(HOLD_FILE_PATH), holderArguments, quiet);
            EXPECT_EQ(held.exitCode, 0) << c.what << ": the holder could not open the index";
            holderEnded = true;
        });
        while (!fs::exists(ready) && !holderEnded) {
            std::this_thread::yield();
        }
        bool copySeen = false;
        if (c.letsGoOnceTheCopyIsSeen) {
            options_.whileRunning = [&](int /*pid*/) {
                for (int tries = 0; tries < 20000 && !copySeen; ++tries) {
                    for (const std::string& name : targetEntries()) {
                        copySeen = copySeen || name.starts_with(".mkcomponent-");
                    }
                    ::Sleep(copySeen ? 0 : 1);
                }
                writeBytes(letGo, "");
            };
        }
        const ChildRun result = run({"card", targetDirectory});
        options_.whileRunning = nullptr;
        writeBytes(letGo, ""); // in case the run never started
        holder.join();
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.out, goodCommandsTranscript()) << c.what;
        EXPECT_EQ(mainIndex(), updated) << c.what;
        EXPECT_EQ(targetEntries(), untouchedEntries) << c.what;
        if (c.letsGoOnceTheCopyIsSeen) {
            EXPECT_TRUE(copySeen) << c.what;
            EXPECT_NE(fileIndexOf(index()), before) << c.what << ": written in place, not renamed";
        }
    }
}

// The DACL of a file as SDDL text, empty when it cannot be read.
std::wstring daclOf(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return L"";
    }
    LPWSTR text = nullptr;
    std::wstring dacl;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        dacl = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return dacl;
}

// An explicit, protected DACL that a user gave the index stays with it
// through the rename. Wine keeps no DACL to read back, so this runs on
// Windows alone.
TEST_F(MainIndexOnWindows, AnExplicitDaclStaysWithTheIndex) {
    if (testing_support::runningUnderWine()) {
        GTEST_SKIP() << "Wine does not keep a file's DACL";
    }
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)(A;;FR;;;WD)", SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(wanted, &present, &acl, &defaulted));
    std::wstring path = index();
    const DWORD set =
        ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr);
    ::LocalFree(wanted);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
    const std::wstring before = daclOf(index());
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(run({"card", targetDirectory}).exitCode, 0);
    EXPECT_EQ(mainIndex(), updated);
    EXPECT_TRUE(daclOf(index()) == before) << "the DACL changed";
    EXPECT_EQ(targetEntries(), untouchedEntries);
}

TEST_F(MainIndexOnWindows, ASymlinkedIndexStaysALink) {
    const fs::path link = at("src/components/index.ts");
    const fs::path target = at("shared-index.ts");
    writeBytes(target, mainIndexText);
    fs::remove(link);
    std::error_code error;
    fs::create_symlink(target, link, error);
    if (error) {
        GTEST_SKIP() << "this system cannot create a symlink here: " << error.message();
    }
    EXPECT_EQ(run({"card", targetDirectory}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(target), updated);
}

// One main index under two names, src/a/index.ts and src/b/index.ts, with
// old lines enough (8 MB) that a run's read and write take a while: runs
// into either directory, all at once, take turns on the one file. Judged by
// the file afterwards: every run's line in it exactly once, the old lines
// kept after them, nothing else written, and both names still one file.
class LinkedIndexOnWindows : public CliTest {
  protected:
    LinkedIndexOnWindows() {
        fs::create_directories(at("src/a"));
        fs::create_directories(at("src/b"));
        for (int line = 0; old_.size() < std::size_t{8} << 20U; ++line) {
            old_ += "export * from './old" + std::to_string(line) + "'\n";
        }
        writeBytes(at("src/a/index.ts"), old_);
        // Every run waits in its lint until all have got there, so that
        // all of them meet at the index.
        fs::create_directory(at("gathered"));
        options_.environment["FAKE_PNPM_GATHER"] = at("gathered").string();
        options_.environment["FAKE_PNPM_GATHER_COUNT"] = std::to_string(names_.size());
    }

    // Eight runs into each directory at once; each one's exit status.
    std::vector<int> runIntoBothAtOnce() {
        std::vector<int> statuses(names_.size(), -1);
        std::vector<std::thread> runs;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            runs.emplace_back([&, i] {
                const std::string target = i % 2 == 0 ? "src/a" : "src/b";
                statuses[i] = testing_support::runBuiltProgram(MKCOMPONENT_PATH,
                                                               {names_[i], target}, options_)
                                  .exitCode;
            });
        }
        for (std::thread& run : runs) {
            run.join();
        }
        return statuses;
    }

    void expectEveryLineOnceAndTheOldKept() {
        const std::string index = readBytes(at("src/a/index.ts"));
        std::size_t added = 0;
        for (const std::string& name : names_) {
            const std::string line = "export * from './" + name + "'\n";
            added += line.size();
            const std::size_t first = index.find(line);
            EXPECT_NE(first, std::string::npos) << name << " lost";
            EXPECT_EQ(index.find(line, first + 1), std::string::npos) << name << " twice";
        }
        EXPECT_TRUE(index.ends_with(old_)) << "old lines lost or torn";
        EXPECT_EQ(index.size(), old_.size() + added) << "something else was written";
        EXPECT_TRUE(readBytes(at("src/b/index.ts")) == index) << "the two names differ";
    }

    std::string old_;
    const std::vector<std::string> names_ = [] {
        std::vector<std::string> names;
        for (int i = 0; i < 16; ++i) {
            names.push_back("card" + std::to_string(i));
        }
        return names;
    }();
};

// A second hard link, which Windows lets any user make of a file they can
// write: the index is written in place, and stays one file under both names.
TEST_F(LinkedIndexOnWindows, RunsThroughTwoHardLinksTakeTurns) {
    ASSERT_TRUE(::CreateHardLinkW(at("src/b/index.ts").wstring().c_str(),
                                  at("src/a/index.ts").wstring().c_str(), nullptr))
        << win32Message(::GetLastError());
    EXPECT_EQ(runIntoBothAtOnce(), std::vector<int>(names_.size(), 0));
    expectEveryLineOnceAndTheOldKept();
    EXPECT_TRUE(fs::equivalent(at("src/a/index.ts"), at("src/b/index.ts")));
}

// src/b/index.ts a symbolic link to src/a/index.ts: the file behind it is
// replaced, and the link stays. Wine makes no Windows symlinks; the same
// runs through a Unix one are checked from the Unix side
// (wine_symlink_test.sh).
TEST_F(LinkedIndexOnWindows, RunsThroughASymlinkAndItsTargetTakeTurns) {
    std::error_code error;
    fs::create_symlink(at("src/a/index.ts"), at("src/b/index.ts"), error);
    if (error) {
        GTEST_SKIP() << "this system cannot create a symlink here: " << error.message();
    }
    EXPECT_EQ(runIntoBothAtOnce(), std::vector<int>(names_.size(), 0));
    expectEveryLineOnceAndTheOldKept();
    EXPECT_TRUE(fs::is_symlink(at("src/b/index.ts")));
}

// A Ctrl-Break while the temporary index is written removes it before the
// run ends, as a signal does on POSIX.
TEST_F(CliTest, ACtrlBreakDuringTheTemporaryWriteLeavesNothingBehind) {
    std::string old;
    for (int line = 0; line < 600000; ++line) {
        old += "export * from './component" + std::to_string(line) + "'\n";
    }
    writeBytes(at("src/components/index.ts"), old);
    bool sent = false;
    DWORD sendError = 0;
    options_.whileRunning = [&](int pid) {
        for (int tries = 0; tries < 20000; ++tries) {
            bool temporary = false;
            for (const auto& entry : fs::directory_iterator(at(targetDirectory))) {
                temporary =
                    temporary || entry.path().filename().string().starts_with(".mkcomponent-");
            }
            if (temporary) {
                break;
            }
            ::Sleep(1);
        }
        sent = ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid)) != 0;
        sendError = sent ? 0 : ::GetLastError();
    };
    const ChildRun result = run({"card", targetDirectory});
    if (!sent) {
        GTEST_SKIP() << "no console event could be sent (Win32 error " << sendError
                     << "; Wine 8 refuses GenerateConsoleCtrlEvent)";
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(at(targetDirectory))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"card", "index.ts"}));
    const std::string now = mainIndex();
    EXPECT_TRUE(now == old || now == cardExportLine + old);
}

// The run ended by TerminateProcess (taskkill /F), which no handler sees,
// while its new index waits for a holder of the index to let go: the copy
// was made to vanish with the process, and the index keeps its bytes. A
// holder that shares no deletion keeps the copy marked for the whole wait;
// one that shares everything lets each rename try start and fail, after
// which the copy is marked again. The kill comes a while after the copy
// is whole, within the wait of three seconds; on a machine too slow to
// reach a rename try by then, the second case shows less.
TEST_F(MainIndexOnWindows, AKillDuringTheWaitOnAHeldIndexLeavesNoCopy) {
    struct Case {
        std::string what;
        DWORD sharing;
    };
    const Case cases[] = {
        {"no delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"full sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    const fs::path target = at(targetDirectory);
    // The copy appears once the run has read the index, and is marked for
    // removal before a byte is written to it: a whole copy is marked, and
    // so is one that cannot be opened again (Windows refuses to open a file
    // marked so; Wine does not). It stays so until the rename, which the
    // holder keeps failing.
    const auto hasWholeMarkedCopy = [&] {
        for (const std::string& name : testing_support::entryNames(target)) {
            if (!name.starts_with(".mkcomponent-")) {
                continue;
            }
            const HANDLE copy =
                ::CreateFileW((target / name).wstring().c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (copy == INVALID_HANDLE_VALUE) {
                return ::GetLastError() == ERROR_ACCESS_DENIED;
            }
            LARGE_INTEGER size{};
            const bool whole = ::GetFileSizeEx(copy, &size) &&
                               static_cast<std::size_t>(size.QuadPart) == updated.size();
            ::CloseHandle(copy);
            if (whole) {
                return true;
            }
        }
        return false;
    };
    for (const Case& c : cases) {
        const HANDLE holder = ::CreateFileW(index().c_str(), GENERIC_READ, c.sharing, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << c.what;
        bool copySeen = false;
        options_.whileRunning = [&](int pid) {
            for (int tries = 0; tries < 20000 && !copySeen; ++tries) {
                copySeen = hasWholeMarkedCopy();
                if (!copySeen) {
                    ::Sleep(1);
                }
            }
            ::Sleep(500);
            if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
                ::TerminateProcess(process, 9);
                ::CloseHandle(process);
            }
        };
        const ChildRun result = run({"card", targetDirectory});
        ::CloseHandle(holder);
        EXPECT_TRUE(copySeen) << c.what
                              << ": the run never made its copy of the index, marked for removal";
        EXPECT_EQ(result.exitCode, 9) << c.what;
        EXPECT_EQ(targetEntries(), untouchedEntries) << c.what;
        EXPECT_EQ(mainIndex(), mainIndexText) << c.what;
    }
}

// The target directory is held for the whole run, so that what the run
// checked is where it writes: pnpm, run between the component and the
// index, cannot move it away and put another in its place.
TEST_F(CliTest, TheTargetDirectoryCannotBeMovedDuringTheRun) {
    fs::remove(at(pnpmFileName));
    fs::create_directory(at("tools"));
    fs::copy_file(testing_support::builtProgram(FAKE_PNPM_PATH), at("tools/fake_pnpm.exe"));
    writeBytes(at("bin/pnpm.cmd"), "@move src\\components moved >nul 2>nul\r\n"
                                   "@mkdir src\\components 2>nul\r\n"
                                   "@\"%~dp0..\\tools\\fake_pnpm.exe\" %*\r\n");
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, goodCommandsTranscript());
    EXPECT_FALSE(fs::exists(at("moved")));
    EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
    EXPECT_EQ(readBytes(at("src/components/card/card.tsx")), testing_support::cardSource);
}

} // namespace
} // namespace cli
