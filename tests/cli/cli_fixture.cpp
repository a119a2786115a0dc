/*
 * Sets up a scratch project with a private PATH, starts the built mkcomponent in it, and gives the
 * texts that a run is compared with. The constructor points the child's PATH and the fake's log
 * into the project through `options_`, which a test may change before it calls `run`. The fake
 * appends its calls to that log, and `pnpmLog` reads them back afterwards.
 */
#include "cli_fixture.hpp"

namespace cli {

std::string goodCommandsTranscript() {
    return fakeOutput("format:file") + "\n" + fakeOutput("lint:file") + "\n";
}

std::string commandRecords(const std::string& componentDirectory) {
    return fakeRecord({"run", "format:file", componentDirectory}) +
           fakeRecord({"run", "lint:file", componentDirectory + "/**"});
}

CliTest::CliTest() {
    fs::create_directories(at(targetDirectory));
    writeBytes(at("src/components/index.ts"), mainIndexText);
    fs::create_directory(at("bin"));
    fs::copy_file(testing_support::builtProgram(FAKE_PNPM_PATH), at(pnpmFileName));
    options_.workingDirectory = root_.path();
    options_.environment["PATH"] = at("bin").string();
    options_.environment["FAKE_PNPM_LOG"] = at("pnpm.log").string();
}

ChildRun CliTest::run(const std::vector<std::string>& arguments) {
    ChildRun result = testing_support::runBuiltProgram(MKCOMPONENT_PATH, arguments, options_);
    EXPECT_EQ(result.err, "") << "mkcomponent writes nothing to standard error";
    return result;
}

std::vector<std::string> CliTest::withProgram(std::vector<std::string> before) {
    for (std::string& word : testing_support::builtProgramCommand(MKCOMPONENT_PATH)) {
        before.push_back(std::move(word));
    }
    before.emplace_back("card");
    before.emplace_back(targetDirectory);
    return before;
}

std::string CliTest::pnpmLog() const {
    // The fake creates the log on its first call, so a missing file means no call was recorded.
    return fs::exists(at("pnpm.log")) ? readBytes(at("pnpm.log")) : "";
}

#ifndef _WIN32
std::string runnerName(const ::testing::TestParamInfo<Runner>& info) {
    return info.param == Runner::root ? "AsRoot" : "AsAnOrdinaryUser";
}

std::optional<std::string> runAs(Runner runner, const fs::path& project,
                                 testing_support::ChildOptions& options) {
    const bool root = ::geteuid() == 0;
    if (runner == Runner::root) {
        return root ? std::nullopt : std::optional<std::string>("root's run needs root");
    }
    // Without root the test's own user already is the ordinary one, so `options` stays as it is.
    if (root) {
        options.runAs = {testing_support::nobody, testing_support::nogroup, {project}};
    }
    return std::nullopt;
}
#endif

} // namespace cli
