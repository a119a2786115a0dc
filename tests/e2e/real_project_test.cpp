// The built mkcomponent in a real project with the real pnpm, Prettier,
// ESLint, TypeScript, Vitest and Storybook: what a run prints, and that what
// it generated passes the project's own checks.
#include "real_project.hpp"

#include <algorithm>
#include <regex>
#include <sstream>

namespace e2e {
namespace {

const std::string projectName = "mkcomponent-e2e-fixture@0.0.0";
const std::string lintFailure = "Error executing command: exit status 1\n";

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// What a run prints before and after the one failure it reports.
struct Transcript {
    std::string format;
    std::string lint;
};

// Splits at the lint run's failure, which must be the only one reported.
Transcript splitAtLintFailure(const std::string& out) {
    const std::size_t at = out.find(lintFailure);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("Error executing command:"), at) << "only the lint run fails:\n" << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no colour codes:\n" << out;
    if (at == std::string::npos) {
        return {out, ""};
    }
    return {out.substr(0, at), out.substr(at + lintFailure.size())};
}

// pnpm's banner for a script, then Prettier's list of the four files it
// wrote, each with its time and maybe "(unchanged)", then the LF the program
// adds after a command's output.
void expectFormatRun(const std::string& text, const fs::path& project, const std::string& name) {
    const std::string directory = std::string(targetDirectory) + "/" + name;
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size(), 9U) << text;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "> " + projectName + " format:file " + project.string());
    EXPECT_EQ(lines[2], "> prettier --write " + directory);
    EXPECT_EQ(lines[3], "");
    const std::regex timing(R"( \d+ms( \(unchanged\))?$)");
    std::vector<std::string> files;
    for (std::size_t i = 4; i < 8; ++i) {
        EXPECT_TRUE(std::regex_search(lines[i], timing)) << lines[i];
        files.push_back(std::regex_replace(lines[i], timing, ""));
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {directory + "/" + name + ".module.scss",
                                         directory + "/" + name + ".stories.tsx",
                                         directory + "/" + name + ".tsx", directory + "/index.ts"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    EXPECT_EQ(lines[8], "");
    EXPECT_TRUE(text.ends_with("\n\n")) << text;
}

// pnpm's banner, ESLint's report of the two rules the fixed templates break,
// all in the component's source and nowhere else, then pnpm's own failure
// line and the program's LF.
void expectLintRun(const std::string& text, const fs::path& project, const std::string& name) {
    const std::string directory = std::string(targetDirectory) + "/" + name;
    EXPECT_TRUE(
        text.starts_with("\n> " + projectName + " lint:file " + project.string() + "\n> eslint "))
        << text;
    EXPECT_NE(text.find(directory + "/**"), std::string::npos) << text;
    const std::string source = (project / directory / (name + ".tsx")).string();
    for (const std::string& line : splitLines(text)) {
        if (line.starts_with("/")) {
            EXPECT_EQ(line, source) << "only the component's source has problems";
        }
    }
    EXPECT_NE(text.find("\n" + source + "\n"), std::string::npos) << text;
    for (const char* rule :
         {"  no-empty-pattern\n", "  @typescript-eslint/no-empty-object-type\n"}) {
        EXPECT_NE(text.find(rule), std::string::npos) << rule << " in\n" << text;
    }
    EXPECT_NE(text.find("2 problems (2 errors, 0 warnings)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ELIFECYCLE"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" Command failed with exit code 1.\n\n")) << text;
}

void expectScaffoldRun(const ChildRun& run, const fs::path& project, const std::string& name) {
    SCOPED_TRACE("mkcomponent " + name);
    EXPECT_EQ(run.exitCode, 0) << "a failed lint run does not fail the run";
    const Transcript transcript = splitAtLintFailure(run.out);
    expectFormatRun(transcript.format, project, name);
    expectLintRun(transcript.lint, project, name);
}

std::string output(const ChildRun& run) {
    return run.out + run.err;
}

} // namespace

class ScaffoldInRealProject : public RealProjectTest {
  protected:
    // The project's own checks over every component in it, the one it came
    // with included, so a generated file that breaks the project shows too.
    void expectProjectChecksPass(const std::vector<std::string>& components) {
        // The main index too: the project's Prettier style is the export line's.
        const ChildRun indexCheck =
            pnpm({"exec", "prettier", "--check", std::string(targetDirectory) + "/index.ts"});
        EXPECT_EQ(indexCheck.exitCode, 0) << output(indexCheck);
        for (const std::string& name : components) {
            const ChildRun check =
                pnpm({"exec", "prettier", "--check", std::string(targetDirectory) + "/" + name});
            EXPECT_EQ(check.exitCode, 0) << output(check);
            EXPECT_NE(check.out.find("All matched files use Prettier code style!"),
                      std::string::npos)
                << output(check);
        }

        // The main index's exports resolve and every story type-checks
        // against Storybook's types.
        const ChildRun typecheck = pnpm({"run", "typecheck"});
        EXPECT_EQ(typecheck.exitCode, 0) << output(typecheck);

        // Renders each Default story through composeStories and
        // react-dom/server, with SCSS modules compiled by Sass.
        const ChildRun vitest = pnpm({"test", "--reporter=verbose"});
        EXPECT_EQ(vitest.exitCode, 0) << output(vitest);
        for (const std::string& name : components) {
            EXPECT_NE(vitest.out.find("\xE2\x9C\x93 src/stories.test.tsx > stories > '" + name +
                                      "' renders its Default story"),
                      std::string::npos)
                << name << " in\n"
                << output(vitest);
        }

        const ChildRun index = pnpm({"run", "storybook:index"});
        ASSERT_EQ(index.exitCode, 0) << output(index);
        const ChildRun titles =
            tool("node", {"-e", "const index = JSON.parse(require('fs').readFileSync("
                                "'storybook-index.json', 'utf8'))\n"
                                "for (const entry of Object.values(index.entries))\n"
                                "  console.log(`${entry.id} ${entry.title} ${entry.importPath}`)"});
        ASSERT_EQ(titles.exitCode, 0) << output(titles);
        std::vector<std::string> expected;
        for (const std::string& name : components) {
            std::string id = "components-" + name + "--default";
            std::transform(id.begin(), id.end(), id.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
            expected.push_back(id + " Components/" + displayName(name) + " ./src/components/" +
                               name + "/" + name + ".stories.tsx");
        }
        std::vector<std::string> listed = splitLines(titles.out);
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
    }
};

TEST_F(ScaffoldInRealProject, FormatsLintsAndRegistersTheComponent) {
    const ChildRun run = scaffold("card");
    expectScaffoldRun(run, project(), "card");
    EXPECT_EQ(mainIndex(), "export * from './card'\nexport * from './button'\n");
    expectProjectChecksPass({"button", "card"});
}

TEST_F(ScaffoldInRealProject, ASecondComponentGoesFirstInTheMainIndex) {
    expectScaffoldRun(scaffold("card"), project(), "card");
    expectScaffoldRun(scaffold("userAvatar"), project(), "userAvatar");
    EXPECT_EQ(mainIndex(),
              "export * from './userAvatar'\nexport * from './card'\nexport * from './button'\n");
    expectProjectChecksPass({"button", "card", "userAvatar"});
}

// pnpm runs the scripts at the package root, so the component directory
// formed in src/ reaches them named from the root, and they find its files.
TEST_F(ScaffoldInRealProject, ARunFromASubdirectoryFormatsAndLintsTheComponent) {
    const ChildRun run = scaffoldIn("src", "card", "components");
    expectScaffoldRun(run, project(), "card");
    EXPECT_EQ(mainIndex(), "export * from './card'\nexport * from './button'\n");
    expectProjectChecksPass({"button", "card"});
}

// The main index keeps the export line as written, which Prettier's default
// style flags; an entry in .prettierignore keeps it out of Prettier's reach,
// and the next run still finds its line.
TEST_F(ScaffoldInRealProject, WithPrettiersDefaultsAPrettierignoreEntryKeepsTheMainIndex) {
    testing_support::writeBytes(at(".prettierrc"), "{}\n");
    EXPECT_EQ(scaffold("card").exitCode, 0);
    const std::vector<std::string> check = {"exec", "prettier", "--check",
                                            std::string(targetDirectory) + "/index.ts",
                                            std::string(targetDirectory) + "/card"};
    const ChildRun flagged = pnpm(check);
    EXPECT_EQ(flagged.exitCode, 1) << output(flagged);
    EXPECT_NE(output(flagged).find(std::string(targetDirectory) + "/index.ts"), std::string::npos)
        << output(flagged);

    testing_support::writeBytes(at(".prettierignore"),
                                readBytes(at(".prettierignore")) + targetDirectory + "/index.ts\n");
    const ChildRun passed = pnpm(check);
    EXPECT_EQ(passed.exitCode, 0) << output(passed);
    EXPECT_EQ(scaffold("card").exitCode, 0);
    EXPECT_EQ(mainIndex(), "export * from './card'\nexport * from './button'\n");
}

TEST_F(ScaffoldInRealProject, AMissingLintScriptPrintsPnpmsErrorAndTheRunGoesOn) {
    const std::string manifest = readBytes(at("package.json"));
    const std::string lintScript = "    \"lint:file\": \"eslint\",\n";
    const std::size_t script = manifest.find(lintScript);
    ASSERT_NE(script, std::string::npos) << manifest;
    testing_support::writeBytes(at("package.json"),
                                std::string(manifest).erase(script, lintScript.size()));

    const ChildRun run = scaffold("card");
    EXPECT_EQ(run.exitCode, 0);
    const Transcript transcript = splitAtLintFailure(run.out);
    expectFormatRun(transcript.format, project(), "card");
    EXPECT_TRUE(transcript.lint.starts_with("\xE2\x80\x89"
                                            "ERR_PNPM_NO_SCRIPT\xE2\x80\x89 Missing script: "
                                            "lint:file\n"))
        << transcript.lint;
    EXPECT_TRUE(transcript.lint.ends_with("\n\n")) << transcript.lint;
    EXPECT_EQ(mainIndex(), "export * from './card'\nexport * from './button'\n");
}

// Names that hold what a string literal reads otherwise are either refused
// or registered as the path they name: the main index parses as a module,
// and its module paths are the directories made. "./box" is "box", once.
TEST_F(ScaffoldInRealProject, TheMainIndexParsesAndNamesEachComponentsDirectory) {
    struct Case {
        std::string name;
        int exitCode;
    };
    const Case cases[] = {
        {"box", 0},          {"./box", 0}, {"a b", 0},       {"$x ${y}", 0},     {"\"q\"", 0},
        {"\xe6\x97\xa5", 0}, {"a'b", 1},   {"ui\\utils", 1}, {"line\nbreak", 1}, {"x\u2028y", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaffold(c.name).exitCode, c.exitCode) << c.name;
    }
    const ChildRun parsed =
        tool("node",
             {"-e", "const ts = require('typescript')\n"
                    "const text = require('fs').readFileSync('src/components/index.ts', 'utf8')\n"
                    "const file = ts.createSourceFile('index.ts', text, ts.ScriptTarget.Latest)\n"
                    "for (const d of file.parseDiagnostics)\n"
                    "  console.log('error: ' + ts.flattenDiagnosticMessageText(d.messageText))\n"
                    "for (const s of file.statements)\n"
                    "  console.log(ts.isExportDeclaration(s) && s.moduleSpecifier\n"
                    "    ? 'export ' + JSON.stringify(s.moduleSpecifier.text) : 'other')"});
    ASSERT_EQ(parsed.exitCode, 0) << output(parsed);
    EXPECT_EQ(splitLines(parsed.out),
              (std::vector<std::string>{"export \"./x\u2028y\"", "export \"./\xe6\x97\xa5\"",
                                        R"(export "./\"q\"")", R"(export "./$x ${y}")",
                                        R"(export "./a b")", R"(export "./box")",
                                        R"(export "./button")"}))
        << mainIndex();
}

} // namespace e2e
