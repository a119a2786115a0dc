/*
 * Pins the text rules for starting programs on Windows: quoting arguments, building the line for
 * cmd.exe, splitting a search path and turning PATHEXT into candidate file names. The functions
 * take and return plain text, so these tables are checked on other platforms too. On Windows the
 * quoting table is used a second time, to show that the system's own parser reads the arguments
 * back.
 */
#include "platform/process/windows_command_line.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include "platform/windows_text.hpp"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>
#endif

namespace mkc {
namespace {

using namespace std::string_literals;

// Which rules the quoted form follows depends on the table: the standard ones in quotingCases,
// those for cmd.exe in the batch test.
struct QuotingCase {
    std::string argument;
    std::string quoted;
};

// Backslashes are literal except in a run before a quote, where each pair
// is one backslash and an odd one escapes the quote.
const QuotingCase quotingCases[] = {
    {"", R"("")"},
    {"card", "card"},
    {"src/components/card/**", "src/components/card/**"},
    {"my card", R"("my card")"},
    {"a\tb", "\"a\tb\""},
    {"a\nb", "\"a\nb\""},
    {"a\vb", "\"a\vb\""},
    {R"(a"b)", R"("a\"b")"},
    {R"(")", R"("\"")"},
    {R"(a\b)", R"(a\b)"},
    {R"(a\)", R"(a\)"},
    {R"(a b\)", R"("a b\\")"},
    {R"(a b\\)", R"("a b\\\\")"},
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(a\\"b)", R"("a\\\\\"b")"},
    {R"(\\server\share dir\)", R"("\\server\share dir\\")"},
    {"a&b|c^d%PATH%", "a&b|c^d%PATH%"},
    {"\xe6\x97\xa5\xe6\x9c\xac x", "\"\xe6\x97\xa5\xe6\x9c\xac x\""},
};

TEST(AppendQuotedArgument, FollowsTheStandardRules) {
    for (const QuotingCase& c : quotingCases) {
        std::string line;
        appendQuotedArgument(line, c.argument);
        EXPECT_EQ(line, c.quoted) << c.argument;
    }
}

TEST(CommandLineFor, QuotesTheProgramOnlyWhereItMustAndSeparatesBySpaces) {
    const std::vector<std::string> arguments{"run", "format:file", "my card"};
    EXPECT_EQ(commandLineFor(R"(C:\bin\pnpm.exe)", arguments),
              R"(C:\bin\pnpm.exe run format:file "my card")");
    EXPECT_EQ(commandLineFor(R"(C:\Program Files\pnpm.exe)", {}), R"("C:\Program Files\pnpm.exe")");
    // An empty program and an empty argument still need a pair of quotes each, or they would
    // vanish from the line.
    EXPECT_EQ(commandLineFor("", std::vector<std::string>{""}), R"("" "")");
}

#ifdef _WIN32
// What the child will see: the system's own parser reads every argument
// back unchanged, all of them on one line.
TEST(CommandLineFor, EveryArgumentSurvivesCommandLineToArgvW) {
    std::vector<std::string> arguments;
    for (const QuotingCase& c : quotingCases) {
        arguments.push_back(c.argument);
    }
    const std::wstring line = toUtf16(commandLineFor(R"(C:\Program Files\x.exe)", arguments));
    int count = 0;
    wchar_t** parsed = ::CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    // The program comes first in the parsed list, hence one more than the arguments and the i + 1
    // below.
    ASSERT_EQ(count, static_cast<int>(arguments.size() + 1));
    EXPECT_EQ(toUtf8(parsed[0]), R"(C:\Program Files\x.exe)");
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        EXPECT_EQ(toUtf8(parsed[i + 1]), arguments[i]) << "argument " << i;
    }
    ::LocalFree(parsed);
}
#endif

// Only the last extension counts, so pnpm.cmd.exe is no batch file, and neither is a bare "cmd"
// without a dot.
TEST(IsBatchFile, GoesByTheExtensionInAnyCase) {
    const std::pair<std::string_view, bool> cases[] = {
        {R"(C:\bin\pnpm.cmd)", true}, {"pnpm.CMD", true},  {"pnpm.bat", true},
        {"pnpm.Bat", true},           {"pnpm.exe", false}, {"pnpm", false},
        {"pnpm.cmd.exe", false},      {"cmd", false},      {"pnpm.cm", false},
    };
    for (const auto& [path, batch] : cases) {
        EXPECT_EQ(isBatchFile(path), batch) << path;
    }
}

TEST(BatchCommandLine, KeepsEveryArgumentDataForCmd) {
    // /e:ON enables the substring form used for percent signs, /v:OFF keeps "!y!" as text, /d
    // skips AutoRun commands and /c ends cmd.exe after the command. The first of the two quotes
    // opens a pair around the whole command, which cmd.exe strips again; the test adds its closing
    // quote.
    const std::string prefix = R"(cmd.exe /e:ON /v:OFF /d /c ""C:\bin\pnpm.cmd" "run" )";
    // Here even a plain argument is quoted, and a quote inside is doubled. After a percent sign
    // comes %cd:~,%, an empty substring of a variable, so the sign cannot pair up with a later
    // one: 100% becomes 100%%cd:~,% and is read as 100% again. Backslashes are doubled only before
    // a quote, the closing one included.
    const QuotingCase cases[] = {
        {"src/components/card", R"("src/components/card")"},
        {"", R"("")"},
        {"my card", R"("my card")"},
        {R"(a" & echo INJECTED & ")", R"("a"" & echo INJECTED & """)"},
        {"a|b", R"("a|b")"},
        {"a^b", R"("a^b")"},
        {"a & b", R"("a & b")"},
        {"(x) !y! <z>", R"("(x) !y! <z>")"},
        {"%PATH%", R"("%%cd:~,%PATH%%cd:~,%")"},
        {"100%", R"("100%%cd:~,%")"},
        {R"(a\b)", R"("a\b")"},
        {R"(a\)", R"("a\\")"},
        {R"(a\\)", R"("a\\\\")"},
        {R"(a\"b)", R"("a\\""b")"},
        {"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
    };
    for (const QuotingCase& c : cases) {
        const auto line = batchCommandLine(R"(C:\bin\pnpm.cmd)", std::vector{"run"s, c.argument});
        ASSERT_TRUE(line) << c.argument;
        EXPECT_EQ(*line, prefix + c.quoted + "\"") << c.argument;
    }
    EXPECT_EQ(batchCommandLine(R"(C:\bin\pnpm.cmd)", {}).value(),
              R"(cmd.exe /e:ON /v:OFF /d /c ""C:\bin\pnpm.cmd"")");
}

// The script's own path is expanded by cmd.exe like the rest of the line.
TEST(BatchCommandLine, KeepsThePercentSignsOfTheScriptsPath) {
    // Without this, %OS% in a directory name would be replaced by the variable's value and cmd.exe
    // would look for another script.
    const std::pair<std::string, std::string> cases[] = {
        {R"(C:\%OS%\pnpm.cmd)", R"(C:\%%cd:~,%OS%%cd:~,%\pnpm.cmd)"},
        {R"(C:\100%\pnpm.cmd)", R"(C:\100%%cd:~,%\pnpm.cmd)"},
        {R"(C:\bin\pnpm.cmd)", R"(C:\bin\pnpm.cmd)"},
    };
    for (const auto& [script, escaped] : cases) {
        EXPECT_EQ(batchCommandLine(script, std::vector{"run"s}).value(),
                  R"(cmd.exe /e:ON /v:OFF /d /c "")" + escaped + R"(" "run"")")
            << script;
    }
}

TEST(BatchCommandLine, RefusesWhatCmdCannotPassOn) {
    const std::string script = R"(C:\bin\pnpm.cmd)";
    // A carriage return, a line feed or a NUL is enough by itself, wherever it stands in the
    // argument.
    for (const std::string& argument : {"a\rb"s, "a\nb"s, "\n"s, "a\0b"s}) {
        const auto line = batchCommandLine(script, std::vector{"run"s, argument});
        ASSERT_FALSE(line) << argument;
        EXPECT_EQ(line.error().text, "an argument for a batch file contains a line break or NUL, "
                                     "which cmd.exe cannot pass on");
    }
    // A quote in the script's path is refused, not doubled as in an argument, and has a message of
    // its own.
    const auto quoted = batchCommandLine(R"(C:\b"in\pnpm.cmd)", std::vector{"run"s});
    ASSERT_FALSE(quoted);
    EXPECT_EQ(quoted.error().text,
              "the batch file's path contains a double quote, which cmd.exe cannot take");
}

TEST(SplitSearchPath, SplitsOutsideQuotesAndDropsEmptyEntries) {
    struct Case {
        std::string_view path;
        std::vector<std::string> entries;
    };
    // A semicolon inside quotes is text, and the quotes themselves are dropped, also when they
    // cover only part of an entry. Relative entries are kept here; refusing them is up to the
    // search.
    const Case cases[] = {
        {"", {}},
        {";", {}},
        {R"("")", {}},
        {R"(C:\a)", {R"(C:\a)"}},
        {R"(C:\a;C:\b)", {R"(C:\a)", R"(C:\b)"}},
        {R"(;C:\a;;C:\b;)", {R"(C:\a)", R"(C:\b)"}},
        {R"("C:\x;y";C:\z)", {R"(C:\x;y)", R"(C:\z)"}},
        {R"("C:\Program Files"\bin)", {R"(C:\Program Files\bin)"}},
        {R"("C:\a;b)", {R"(C:\a;b)"}}, // an unclosed quote runs to the end
        {"bin;.", {"bin", "."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitSearchPath(c.path), c.entries) << c.path;
    }
}

TEST(ExecutableExtensions, ReadsPathExtOrFallsBackToTheDefault) {
    using List = std::vector<std::string>;
    // The result when PATHEXT is unset or leaves nothing usable, such as ";;" or a list of script
    // types only.
    const List defaults{".com", ".exe", ".bat", ".cmd"};
    // Entries keep their order, become lower case and get a missing dot: "exe;;.Bat;" gives .exe
    // and .bat. An extension must match as a whole, so .cmdx and .ex are dropped.
    const std::pair<std::optional<std::string_view>, List> cases[] = {
        {std::nullopt, defaults},
        {"", defaults},
        {";;", defaults},
        {".COM;.EXE;.BAT;.CMD;.VBS", defaults},
        {".CMD;.EXE", {".cmd", ".exe"}},
        {"exe;;.Bat;", {".exe", ".bat"}},
        // What CreateProcessW cannot start is passed over, in any place.
        {".PS1;.COM;.EXE;.BAT;.CMD", defaults},
        {".;.CMD", {".cmd"}},
        {".JS;.CMD;.PS1;.EXE", {".cmd", ".exe"}},
        {".PS1;.VBS;.", defaults},
        {".cmdx;.ex;.EXE", {".exe"}},
    };
    for (const auto& [pathExt, extensions] : cases) {
        EXPECT_EQ(executableExtensions(pathExt), extensions) << pathExt.value_or("(unset)");
    }
}

TEST(CandidateNames, TriesTheBareNameOnlyWithAListedExtension) {
    using List = std::vector<std::string>;
    const List extensions{".com", ".exe", ".bat", ".cmd"};
    // No extension in the name, so the bare "pnpm" is not a candidate.
    EXPECT_EQ(candidateNames("pnpm", extensions),
              (List{"pnpm.com", "pnpm.exe", "pnpm.bat", "pnpm.cmd"}));
    // .CMD matches the listed .cmd in any case, so the name is tried first as written, and then
    // with each extension added.
    EXPECT_EQ(candidateNames("pnpm.CMD", extensions),
              (List{"pnpm.CMD", "pnpm.CMD.com", "pnpm.CMD.exe", "pnpm.CMD.bat", "pnpm.CMD.cmd"}));
    EXPECT_EQ(candidateNames("pnpm.sh", List{".exe"}), (List{"pnpm.sh.exe"}));
    // Even .exe does not count when the list lacks it.
    EXPECT_EQ(candidateNames("pnpm.exe", List{".cmd"}), (List{"pnpm.exe.cmd"}));
}

} // namespace
} // namespace mkc
