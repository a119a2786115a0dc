// A run below the package root: pnpm runs the scripts at that root, found as
// it finds it, so the component directory reaches them named from there.
#include "cli_fixture.hpp"

namespace cli {
namespace {

enum class TargetForm { asTyped, absolute, onTheDrive };
constexpr TargetForm asTyped = TargetForm::asTyped;

struct PackageRootCase {
    const char* what;
    // Files (or, ending in "/", directories) that make up the packages.
    std::vector<std::string> markers;
    const char* workingDirectory; // below the scratch project
    // The target as typed, or made absolute (the project's src/components),
    // or drive-relative on Windows (the working directory's drive before it).
    const char* target;
    TargetForm form;
    // The component directory as pnpm must get it, and where the files go.
    const char* expected;
    const char* written;
};

const std::vector<std::string> onePackage = {"package.json"};
const std::vector<std::string> workspace = {"pnpm-workspace.yaml", "package.json",
                                            "packages/web/package.json"};

const PackageRootCase packageRootCases[] = {
    {"a subdirectory of a package", onePackage, "src", "components", asTyped, "src/components/card",
     "src/components/card"},
    {"deeper, with .. in the target", onePackage, "src/pages", "../components", asTyped,
     "src/components/card", "src/components/card"},
    {"with ./ in the target", onePackage, "src", "./components", asTyped, "src/components/card",
     "src/components/card"},
    {"a subdirectory of a pnpm workspace member", workspace, "packages/web/src", "components",
     asTyped, "src/components/card", "packages/web/src/components/card"},
    {"node_modules marks the root, as pnpm counts it",
     {"node_modules/"},
     "src",
     "components",
     asTyped,
     "src/components/card",
     "src/components/card"},
    {"at the package root, unchanged", onePackage, ".", "src/components", asTyped,
     "src/components/card", "src/components/card"},
    {"at a workspace member's root, unchanged", workspace, "packages/web", "src/components",
     asTyped, "src/components/card", "packages/web/src/components/card"},
    {"an absolute target, unchanged", onePackage, "src", nullptr, TargetForm::absolute, nullptr,
     "src/components/card"},
#ifdef _WIN32
    {"a Windows separator after ..", onePackage, "src/pages", "..\\components", asTyped,
     "src/components/card", "src/components/card"},
    {"a drive-relative target on the working directory's drive", onePackage, "src", "components",
     TargetForm::onTheDrive, "src/components/card", "src/components/card"},
#endif
};

TEST_F(CliTest, BelowThePackageRootPnpmGetsTheDirectoryFromTheRoot) {
    for (const PackageRootCase& c : packageRootCases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDirectory scratch;
        const fs::path project = scratch.path();
        for (const std::string& marker : c.markers) {
            if (marker.ends_with("/")) {
                fs::create_directories(project / marker);
            } else {
                fs::create_directories((project / marker).parent_path());
                writeBytes(project / marker, "{}\n");
            }
        }
        const fs::path workingDirectory = project / c.workingDirectory;
        std::string target = c.form == TargetForm::absolute ? (project / "src/components").string()
                                                            : std::string(c.target);
        const fs::path targetPath = workingDirectory / target;
        if (c.form == TargetForm::onTheDrive) {
            target = project.root_name().string() + target;
        }
        fs::create_directories(targetPath);
        writeBytes(targetPath / "index.ts", mainIndexText);
        fs::remove(at("pnpm.log"));
        options_.workingDirectory = workingDirectory;

        const ChildRun result = run({"card", target});
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_EQ(result.out, goodCommandsTranscript());
        const std::string expected =
            c.form == TargetForm::absolute ? target + "/card" : std::string(c.expected);
        EXPECT_EQ(pnpmLog(), commandRecords(expected));
        EXPECT_TRUE(fs::exists(project / c.written / "card.tsx"));
    }
}

#ifndef _WIN32
// pnpm looks up from Node's process.cwd(), the physical directory: a package
// above the symlink the shell went through is not the one it uses.
TEST_F(CliTest, BelowThePackageRootASymlinkedWorkingDirectoryIsLookedUpAsPnpmDoes) {
    writeBytes(at("package.json"), "{}\n");
    fs::create_directories(at("elsewhere"));
    writeBytes(at("elsewhere/package.json"), "{}\n");
    fs::create_directory_symlink("../src", at("elsewhere/link"));
    options_.workingDirectory = at("elsewhere/link");
    options_.environment["PWD"] = at("elsewhere/link").string();

    const ChildRun result = run({"card", "components"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(pnpmLog(), commandRecords("src/components/card"));
    EXPECT_TRUE(fs::exists(at("src/components/card/card.tsx")));
}
#endif

} // namespace
} // namespace cli
