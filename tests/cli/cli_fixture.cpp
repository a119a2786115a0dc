#include "cli_fixture.hpp"

#include <algorithm>

namespace cli {

std::string fakeOutput(const std::string& script) {
    return "out: " + script + "\nerr: " + script + "\ndone: " + script + "\n";
}

std::string goodCommandsTranscript() {
    return fakeOutput("format:file") + "\n" + fakeOutput("lint:file") + "\n";
}

std::string fakeRecord(const std::vector<std::string>& arguments) {
    std::string record;
    for (const std::string& argument : arguments) {
        record += std::to_string(argument.size()) + ":" + argument;
    }
    return record + "\n";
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

std::string CliTest::pnpmLog() const {
    return fs::exists(at("pnpm.log")) ? readBytes(at("pnpm.log")) : "";
}

std::vector<std::string> CliTest::tree() const {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
        paths.push_back(fs::relative(entry.path(), root_.path()).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace cli
