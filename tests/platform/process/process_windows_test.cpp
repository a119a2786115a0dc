// The Windows program search and start on real files: PATHEXT, the current
// directory rule, cmd.exe for batch files, and what the child inherits.
#include "fake_pnpm_protocol.hpp"
#include "platform/process/process.hpp"
#include "platform/windows_text.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <windows.h>

namespace mkc {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::fakeOutput;
using testing_support::fakeRecord;
using testing_support::ScratchDirectory;
using testing_support::writeBytes;

const std::string notFound = "exec: \"pnpm\": executable file not found in %PATH%";
const std::string relative =
    "exec: \"pnpm\": cannot run executable found relative to current directory";

// An environment variable of this process, and so of the children it
// starts, set (or removed) for one scope.
class ScopedVariable {
  public:
    // Saves the old value before setting the new one, so scopes can nest: an inner one puts back
    // what the outer one had set.
    ScopedVariable(std::wstring name, const std::optional<std::string>& value)
        : name_(std::move(name)) {
        // With no buffer the call returns the size needed, terminator included. An empty variable
        // therefore gives 1 and an unset one 0, which lets the destructor tell "set it to empty"
        // from "remove it".
        const DWORD size = ::GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
        if (size > 0) {
            std::wstring old(size, L'\0');
            // The second call returns the length without the terminator, so a value "abc" has size
            // 4 first and is then cut to 3 characters.
            old.resize(::GetEnvironmentVariableW(name_.c_str(), old.data(), size));
            old_ = std::move(old);
        }
        set(value ? std::optional(toUtf16(*value)) : std::nullopt);
    }
    // A copy would restore the variable a second time, at the end of its own scope.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { set(old_); }

  private:
    // A null value removes the variable, which is different from setting it to an empty string.
    void set(const std::optional<std::wstring>& value) {
        ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
    }
    std::wstring name_;
    std::optional<std::wstring> old_;
};

// Search-path directories under a scratch directory, which is also the
// working directory while the search runs:
//   shim/  pnpm (npm's extensionless shell script) and pnpm.cmd
//   both/  pnpm.exe and pnpm.cmd     exe/  pnpm.exe     bat/  pnpm.bat
//   upper/ PNPM.EXE                  dir/  pnpm.exe/ (a directory)
//   empty/
class WindowsProgramSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(root_.path());
        for (const char* file : {"shim/pnpm", "shim/pnpm.cmd", "both/pnpm.exe", "both/pnpm.cmd",
                                 "exe/pnpm.exe", "bat/pnpm.bat", "upper/PNPM.EXE"}) {
            // Two files can share a directory, as in shim and both; create_directories accepts one
            // that already exists.
            fs::create_directories(fs::path(file).parent_path());
            writeBytes(file, "@exit /b 0\r\n");
        }
        // A directory with the name of a program, to show that the search wants a file and not
        // merely a matching name.
        fs::create_directories("dir/pnpm.exe");
        fs::create_directory("empty");
    }
    void TearDown() override { fs::current_path(previous_); }

    [[nodiscard]] std::string at(const char* relativePath) const {
        return (root_.path() / relativePath).string();
    }
    // Folds the result and the error text into one string, so a table can list either as the
    // expected value.
    static std::string search(std::string_view path) {
        auto found = findProgram("pnpm", path);
        return found ? *found : found.error().text;
    }

    ScratchDirectory root_;
    fs::path previous_;
    // Both variables steer the search, so they are removed for the whole test; otherwise the
    // settings of the machine would decide the results. A test that needs a value sets it in an
    // inner scope.
    ScopedVariable pathExt_{L"PATHEXT", std::nullopt};
    ScopedVariable noCurrentDirectory_{L"NoDefaultCurrentDirectoryInExePath", std::nullopt};
};

TEST_F(WindowsProgramSearch, TriesThePathExtExtensionsInOrder) {
    struct Case {
        std::optional<std::string> pathExt;
        std::string path;
        std::string expected; // the found path, or the error text
    };
    // The order of the extensions decides within one directory: both/ holds an .exe and a .cmd,
    // and ".CMD;.EXE" turns the default choice round. An empty PATHEXT acts as an unset one. With
    // ".exe" alone, shim/ has nothing to offer. The path found ends in the extension as the search
    // spells it, so PNPM.EXE comes back as pnpm.exe.
    const Case cases[] = {
        {std::nullopt, at("shim"), at("shim") + "\\pnpm.cmd"}, // the bare "pnpm" is skipped
        {std::nullopt, at("both"), at("both") + "\\pnpm.exe"}, // .exe before .cmd
        {".CMD;.EXE", at("both"), at("both") + "\\pnpm.cmd"},
        {"", at("both"), at("both") + "\\pnpm.exe"},
        {".exe", at("shim"), notFound},
        {".COM;.EXE;.BAT;.CMD;.VBS", at("bat"), at("bat") + "\\pnpm.bat"},
        {std::nullopt, at("upper"), at("upper") + "\\pnpm.exe"}, // names match in any case
        {std::nullopt, at("dir") + ";" + at("exe"), at("exe") + "\\pnpm.exe"},
        {std::nullopt, at("empty") + ";" + at("bat"), at("bat") + "\\pnpm.bat"},
    };
    for (const Case& c : cases) {
        // Lives for one round of the loop, so the next case starts from the unset variable of the
        // fixture.
        const ScopedVariable pathExt(L"PATHEXT", c.pathExt);
        EXPECT_EQ(search(c.path), c.expected)
            << "PATHEXT=" << c.pathExt.value_or("(unset)") << " PATH=" << c.path;
    }
}

TEST_F(WindowsProgramSearch, ReadsPathEntriesAndRefusesRelativeOnes) {
    // Quotes around an entry are dropped, empty entries are skipped, and a trailing backslash is
    // not doubled. The order matters for relative entries: "shim" behind a hit is not reached,
    // while ".\shim" in front of a good directory ends the search with the refusal.
    const std::pair<std::string, std::string> cases[] = {
        {"\"" + at("exe") + "\"", at("exe") + "\\pnpm.exe"},
        {";;" + at("exe") + ";", at("exe") + "\\pnpm.exe"},
        {at("exe") + "\\", at("exe") + "\\pnpm.exe"},
        {at("empty") + ";" + at("exe"), at("exe") + "\\pnpm.exe"},
        {at("exe") + ";shim", at("exe") + "\\pnpm.exe"},
        {"shim", relative},
        {".\\shim;" + at("exe"), relative},
        {"", notFound},
        {at("empty"), notFound},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(search(path), expected) << "PATH=" << path;
    }
    EXPECT_EQ(findProgram("pnpm", std::nullopt).error().text, notFound);
}

TEST_F(WindowsProgramSearch, ANameWithASeparatorIsAPathAndSkipsTheSearch) {
    const std::string path = at("exe") + "\\pnpm";
    // The search path names shim/, yet the result comes from exe/: the name's own directory is
    // used, and only the extension is added.
    EXPECT_EQ(findProgram(path, at("shim")).value(), path + ".exe");
    // A path the caller wrote out is returned as it stands, relative and with its forward slash.
    // The refusal of relative hits is for names that were searched.
    EXPECT_EQ(findProgram("both/pnpm.cmd", "").value(), "both/pnpm.cmd");
    // exe/ does hold a pnpm.exe, but the search path is not a fallback for a name with a
    // separator. The error carries the system's own text instead of the "not found in %PATH%" one.
    EXPECT_EQ(findProgram("shim\\pnpm.exe", at("exe")).error().text,
              "exec: \"shim\\pnpm.exe\": " + win32Message(ERROR_FILE_NOT_FOUND));
}

TEST_F(WindowsProgramSearch, RefusesTheCurrentDirectoryUnlessPathLeadsToTheSameFile) {
    writeBytes("pnpm.exe", "@exit /b 0\r\n");
    const std::string root = root_.path().string();
    // The pnpm.exe written above lies in the working directory, which is tried without any entry
    // naming it. That is why an empty PATH, or one with only an empty directory, gives the refusal
    // here and not notFound.
    const std::pair<std::string, std::string> cases[] = {
        {at("exe"), relative}, // PATH's pnpm is another file
        {"", relative},
        {at("empty"), relative},
        {root, root + "\\pnpm.exe"}, // the same file, through an absolute entry
        {".", relative},             // the same file, but through a relative entry
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(search(path), expected) << "PATH=" << path;
    }
}

TEST_F(WindowsProgramSearch, NoDefaultCurrentDirectoryInExePathSkipsTheCurrentDirectory) {
    writeBytes("pnpm.exe", "@exit /b 0\r\n");
    // Its presence counts, whatever its value.
    for (const std::string& value : {""s, "1"s}) {
        const ScopedVariable skip(L"NoDefaultCurrentDirectoryInExePath", value);
        EXPECT_EQ(search(at("exe")), at("exe") + "\\pnpm.exe");
        // With the variable set, nothing is left to search, so the pnpm.exe in the working
        // directory is not even noticed.
        EXPECT_EQ(search(""), notFound);
        EXPECT_EQ(search("."), relative) << "an explicit relative entry is still refused";
    }
}

// The compiled fake pnpm, started directly and through a pnpm.cmd wrapper
// as npm installs one, with its argument log in a scratch directory.
class WindowsRunProgram : public ::testing::Test {
  protected:
    // The body runs after the members are initialised, so both paths are ready. The "@" keeps
    // cmd.exe from echoing the command into the output that the tests compare, and %* hands on the
    // arguments the wrapper was given.
    WindowsRunProgram() { writeBytes(wrapper_, "@\"" + fake_.string() + "\" %*\r\n"); }

    // A log that does not exist reads as empty, which is how a test sees that the fake was not
    // run.
    [[nodiscard]] std::string log() const {
        return fs::exists(logPath_) ? testing_support::readBytes(logPath_) : "";
    }

    // Must stay the first member: the wrapper, the log path and the log variable are built from
    // its path, and members are initialised in the order of declaration.
    ScratchDirectory root_;
    const fs::path fake_ = testing_support::builtProgram(FAKE_PNPM_PATH);
    const fs::path wrapper_ = root_.path() / "pnpm.cmd";
    const fs::path logPath_ = root_.path() / "pnpm.log";
    // Children inherit this environment, so the log's place reaches the fake even through the
    // wrapper and cmd.exe.
    ScopedVariable logVariable_{L"FAKE_PNPM_LOG", logPath_.string()};
};

TEST_F(WindowsRunProgram, EveryArgumentReachesAProgramExactly) {
    // Covers what quoting can get wrong: an empty argument, blanks, quotes, backslashes at the end
    // or before a quote, and text outside ASCII. The last two hold characters special to cmd.exe,
    // which has no part in a direct start.
    const std::vector<std::string> arguments{"run",
                                             "format:file",
                                             "",
                                             "a b",
                                             "a\tb",
                                             "a\"b",
                                             "\"",
                                             "a\\",
                                             "a b\\",
                                             "a\\\"b",
                                             "\\\\server\\share dir\\",
                                             "\xe6\x97\xa5\xe6\x9c\xac",
                                             "%PATH%",
                                             "a&b|c^d<e>"};
    auto child = runProgram(fake_.string(), "pnpm", arguments);
    ASSERT_TRUE(child) << child.error().text;
    EXPECT_EQ(child->failure, std::nullopt);
    EXPECT_EQ(child->output.view(), fakeOutput("format:file"));
    // The whole log is compared, so this also shows that the fake was called exactly once.
    EXPECT_EQ(log(), fakeRecord(arguments));
}

// The known batch-file injection: cmd.exe reads the whole command line, so
// an argument's quotes and "&", "|", "^" would run commands of their own.
TEST_F(WindowsRunProgram, ABatchFileGetsItsArgumentsAsDataOnly) {
    // Lone, paired and backslashed quotes, an empty argument, and characters that cmd.exe gives a
    // meaning of its own. An argument that left its quotes would change the output or the logged
    // record.
    const std::string cases[] = {
        "a\" & echo INJECTED & \"",
        "a|b",
        "a^b",
        "a & echo INJECTED",
        "a\" | echo INJECTED",
        "\"",
        "\"\"",
        "a\\",
        "a\\\"b",
        "a\\\" & echo INJECTED & \\\"",
        "",
        "my card",
        "(x) !PATH! <y> >z",
        "\xe6\x97\xa5\xe6\x9c\xac",
    };
    for (const std::string& argument : cases) {
        // The fake appends to its log, so without this the second case would find two records and
        // could not match one.
        fs::remove(logPath_);
        const std::vector<std::string> arguments{"run", "format:file", argument};
        auto child = runProgram(wrapper_.string(), "pnpm", arguments);
        ASSERT_TRUE(child) << child.error().text;
        EXPECT_EQ(child->failure, std::nullopt) << argument;
        EXPECT_EQ(child->output.view(), fakeOutput("format:file")) << argument;
        EXPECT_EQ(log(), fakeRecord(arguments)) << argument;
        EXPECT_FALSE(fs::exists(root_.path() / "z")) << argument;
    }
}

TEST_F(WindowsRunProgram, PercentSignsReachABatchFileUnexpanded) {
    if (testing_support::runningUnderWine()) {
        GTEST_SKIP() << "Wine's cmd expands %...% again inside substituted batch arguments, "
                        "which the cmd of Windows does not";
    }
    // A name that cmd.exe knows, a single sign at the end, a doubled sign, and the form that means
    // the script's own directory inside a batch file. Any expansion would change the logged bytes.
    for (const std::string& argument : {"%PATH%"s, "100%"s, "%%"s, "%cd%"s, "%~dp0"s}) {
        fs::remove(logPath_);
        const std::vector<std::string> arguments{"run", "format:file", argument};
        auto child = runProgram(wrapper_.string(), "pnpm", arguments);
        ASSERT_TRUE(child) << child.error().text;
        EXPECT_EQ(log(), fakeRecord(arguments)) << argument;
    }
}

TEST_F(WindowsRunProgram, ABatchFileReportsItsExitStatus) {
    // The status has a long way to go: the fake ends with 7, the wrapper's last command passes it
    // to cmd.exe, and runProgram reads it from there.
    const ScopedVariable fail(L"FAKE_PNPM_FAIL", "all");
    const ScopedVariable status(L"FAKE_PNPM_STATUS", "7");
    auto child = runProgram(wrapper_.string(), "pnpm", std::vector{"run"s, "format:file"s});
    ASSERT_TRUE(child) << child.error().text;
    // A program that ran and failed is still a value, with its failure text and its output. The
    // error side is for a program that was not started.
    EXPECT_EQ(child->failure, "exit status 7");
    EXPECT_EQ(child->output.view(), fakeOutput("format:file"));
}

TEST_F(WindowsRunProgram, ArgumentsCmdCannotPassAreRefusedBeforeAnythingRuns) {
    const std::string batch = wrapper_.string();
    // The s suffix is needed for the last one: it keeps all three characters, where a plain
    // literal would end at the NUL.
    for (const std::string& argument : {"a\nb"s, "a\r\necho INJECTED"s, "a\0b"s}) {
        auto child = runProgram(batch, "pnpm", std::vector{"run"s, argument});
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().text, "fork/exec " + batch +
                                          ": an argument for a batch file contains a line "
                                          "break or NUL, which cmd.exe cannot pass on");
    }
    // The log is not removed between the rounds, so one look covers all three arguments.
    EXPECT_EQ(log(), "") << "nothing ran";
}

// The path goes straight to runProgram without a search, so the failure comes from the start
// itself, and the message names the full path and not "pnpm".
TEST_F(WindowsRunProgram, AProgramThatCannotStartNamesItsPath) {
    const std::string missing = (root_.path() / "missing.exe").string();
    auto child = runProgram(missing, "pnpm", {});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().text,
              "fork/exec " + missing + ": " + win32Message(ERROR_FILE_NOT_FOUND));
}

// An inheritable handle of ours that is not one of the child's standard
// handles stays ours. The fake is told the handle's value and the file it
// refers to, and says whether it holds that file under that value.
TEST_F(WindowsRunProgram, TheChildInheritsOnlyItsStandardHandles) {
    // A handle value alone proves little, as the child may have a handle of its own under the same
    // number. The file name, made distinct by the process id, settles it.
    const std::string probeName = "probe-" + std::to_string(::GetCurrentProcessId()) + ".txt";
    // TRUE makes the handle inheritable. Without it no child could receive the probe, and the test
    // would prove nothing.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE probe = ::CreateFileW((root_.path() / probeName).c_str(), GENERIC_WRITE, 0,
                                       &inheritable, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    // An inherited handle has the same value in the child as in the parent, so the number can be
    // passed as text.
    const ScopedVariable value(L"FAKE_PNPM_PROBE_HANDLE",
                               std::to_string(reinterpret_cast<std::uintptr_t>(probe)));
    const ScopedVariable name(L"FAKE_PNPM_PROBE_NAME", probeName);

    // A plain CreateProcessW that inherits every inheritable handle shows
    // that the probe would see it.
    testing_support::ChildOptions options;
    const auto control = testing_support::runChild(fake_, {"run", "format:file"}, options);
    // "probe inherited\n" is 16 characters long; the fake's usual output follows it and is not
    // compared here.
    EXPECT_EQ(control.out.substr(0, 16), "probe inherited\n");

    auto child = runProgram(fake_.string(), "pnpm", std::vector{"run"s, "format:file"s});
    ::CloseHandle(probe);
    // Checked only after the handle is closed, because a failed ASSERT leaves the test at once.
    ASSERT_TRUE(child) << child.error().text;
    EXPECT_EQ(child->output.view(), "probe not inherited\n" + fakeOutput("format:file"));
}

} // namespace
} // namespace mkc
