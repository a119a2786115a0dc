/*
 * Gives an end-to-end test its own throwaway copy of the installed project and runs programs
 * inside it. SetUp reads the status file in the work directory, builds the PATH and environment,
 * and then copies the project. The runners reuse that stored state, so they need SetUp to have
 * finished; TearDown deletes the copy.
 */
#include "real_project.hpp"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace e2e {
namespace {

const fs::path workDirectory = E2E_WORK_DIR;

struct SetUpStatus {
    bool ready = false;
    // The directories to put first on PATH: pnpm's, and Node's when the
    // set-up installed one.
    std::string pathPrefix;
};

// The first line is the state and the second the PATH prefix. A missing file gives nullopt, while
// a missing second line just leaves the prefix empty.
std::optional<SetUpStatus> readSetUpStatus() {
    const fs::path file = workDirectory / "status";
    if (!fs::exists(file)) {
        return std::nullopt;
    }
    std::istringstream lines(readBytes(file));
    std::string state;
    SetUpStatus status;
    std::getline(lines, state);
    std::getline(lines, status.pathPrefix);
    status.ready = state == "ready";
    return status;
}

// Only absolute entries, as the program itself does: a relative one would
// depend on which directory the test happens to run in.
std::optional<fs::path> findOnPath(const std::string& program, const std::string& path) {
    std::istringstream entries(path);
    std::string entry;
    // The first match wins, so the order of entries matters. An empty entry turns "pnpm" into the
    // relative path "pnpm", which is skipped.
    while (std::getline(entries, entry, ':')) {
        const fs::path candidate = fs::path(entry) / program;
        if (candidate.is_absolute() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace

std::string displayName(const std::string& componentName) {
    std::string name = componentName;
    // Looks at the first character only, so "card" becomes "Card" but "./box" stays as it is.
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') {
        name.front() = static_cast<char>(name.front() - 'a' + 'A');
    }
    return name;
}

void RealProjectTest::SetUp() {
    const std::optional<SetUpStatus> status = readSetUpStatus();
    ASSERT_TRUE(status) << "no " << (workDirectory / "status")
                        << ": run these tests through ctest, whose e2e_setup step installs the "
                           "project";
    ASSERT_TRUE(status->ready) << (workDirectory / "status") << " does not say ready";

    const char* inherited = std::getenv("PATH");
    // The prefix goes first so that its programs win over inherited ones of the same name.
    path_ = status->pathPrefix + ":" + (inherited ? inherited : "");
    // This home lies outside the run directory, so it outlives a single test.
    const fs::path home = workDirectory / "home";
    options_.environment = {
        {"PATH", path_},
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_STATE_HOME", (home / ".local/state").string()},
        // Plain text: no colour codes in what the tools print.
        {"NO_COLOR", "1"},
        {"FORCE_COLOR", std::nullopt},
        {"CI", "true"},
        {"npm_config_update_notifier", "false"},
    };
    // The user's registry settings still apply with HOME moved, as in the set-up.
    const char* userHome = std::getenv("HOME");
    // A setting already present in either spelling is left alone.
    if (std::getenv("npm_config_userconfig") == nullptr &&
        std::getenv("NPM_CONFIG_USERCONFIG") == nullptr && userHome != nullptr &&
        fs::exists(fs::path(userHome) / ".npmrc")) {
        options_.environment["npm_config_userconfig"] = (fs::path(userHome) / ".npmrc").string();
    }

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string pattern =
        (workDirectory / "runs" / (std::string(test->name()) + "-XXXXXX")).string();
    // mkdtemp fills in the X's in place, so afterwards pattern holds the real path. It does not
    // create the parent "runs".
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "mkdtemp " << pattern;
    // Symlinks are resolved because tests compare this path with the text that tools print.
    runDirectory_ = fs::canonical(pattern);
    project_ = runDirectory_ / "project";
    // -a keeps symbolic links as links. The target must not exist yet, or cp would copy into it.
    const ChildRun copy = tool("cp", {"-a", (workDirectory / "project").string(), project_});
    ASSERT_EQ(copy.exitCode, 0) << copy.out << copy.err;
    options_.workingDirectory = project_;
}

void RealProjectTest::TearDown() {
    // Empty when SetUp stopped before making the directory.
    if (!runDirectory_.empty()) {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing.
        fs::remove_all(runDirectory_, ignored);
    }
}

ChildRun RealProjectTest::scaffold(const std::string& componentName) {
    return scaffoldIn(".", componentName, targetDirectory);
}

ChildRun RealProjectTest::scaffoldIn(const fs::path& directory, const std::string& componentName,
                                     const std::string& target) {
    // Works on a copy, so the changed directory does not carry over to later calls.
    testing_support::ChildOptions options = options_;
    options.workingDirectory = project_ / directory;
    ChildRun result = testing_support::runChild(MKCOMPONENT_PATH, {componentName, target}, options);
    EXPECT_EQ(result.err, "") << "mkcomponent writes nothing to standard error";
    return result;
}

ChildRun RealProjectTest::pnpm(const std::vector<std::string>& arguments) {
    return tool("pnpm", arguments);
}

ChildRun RealProjectTest::tool(const std::string& program,
                               const std::vector<std::string>& arguments) {
    // Searches the stored path_, not the test process's own PATH.
    const std::optional<fs::path> found = findOnPath(program, path_);
    if (!found) {
        throw std::runtime_error(program + " is not on PATH " + path_);
    }
    return testing_support::runChild(*found, arguments, options_);
}

} // namespace e2e
