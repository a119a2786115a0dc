// A scratch project for running the built mkcomponent as a user would: a
// target directory src/components with a main index, and a bin directory
// holding the fake pnpm, which is all the child's PATH contains.
#pragma once

#include "fake_pnpm_protocol.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace cli {

namespace fs = std::filesystem;
using testing_support::ChildRun;
using testing_support::fakeOutput;
using testing_support::fakeRecord;
using testing_support::readBytes;
using testing_support::writeBytes;

inline constexpr const char* targetDirectory = "src/components";
inline constexpr const char* mainIndexText = "export * from './button'\n";
// The line a run for "card" puts first in the main index.
inline const std::string cardExportLine = "export * from './card'\n";

// What differs by platform in the setting and in the expected texts.
#ifdef _WIN32
inline constexpr const char* pnpmFileName = "bin/pnpm.exe";
inline constexpr char pathListSeparator = ';';
inline constexpr const char* notFoundOnPath = "exec: \"pnpm\": executable file not found in %PATH%";
#else
inline constexpr const char* pnpmFileName = "bin/pnpm";
inline constexpr char pathListSeparator = ':';
inline constexpr const char* notFoundOnPath = "exec: \"pnpm\": executable file not found in $PATH";
#endif
inline constexpr const char* foundRelative =
    "exec: \"pnpm\": cannot run executable found relative to current directory";

// The Win32 codes the tests expect, named here so that the cases compile on
// every platform.
namespace win32 {
inline constexpr unsigned long fileNotFound = 2;
inline constexpr unsigned long pathNotFound = 3;
inline constexpr unsigned long accessDenied = 5;
inline constexpr unsigned long sharingViolation = 32;
inline constexpr unsigned long invalidName = 123;
inline constexpr unsigned long badExeFormat = 193;
} // namespace win32

// The system's reason for an error: the POSIX text as this C library words
// it, or on Windows the system's message for the Win32 code.
#ifdef _WIN32
inline std::string systemReason(const char* /*posix*/, unsigned long win32Code) {
    return testing_support::win32Message(win32Code);
}
#else
inline std::string systemReason(const char* posix, unsigned long /*win32Code*/) {
    return posix;
}

#endif

// What a run prints for the two commands when both succeed.
std::string goodCommandsTranscript();

// The format and lint calls a run makes for a component directory, as the
// fake records them.
std::string commandRecords(const std::string& componentDirectory);

class CliTest : public ::testing::Test {
  protected:
    CliTest();

    // Runs mkcomponent in the project with these arguments.
    ChildRun run(const std::vector<std::string>& arguments);

    // `before`, then the words that start mkcomponent, then "card" and the
    // target: the arguments of a command that runs it (setpriv, a shell).
    static std::vector<std::string> withProgram(std::vector<std::string> before);

    [[nodiscard]] fs::path at(const fs::path& relative) const { return root_.path() / relative; }
    [[nodiscard]] std::string mainIndex() const { return readBytes(at("src/components/index.ts")); }
    // What pnpm was called with, in order; empty when it never ran.
    [[nodiscard]] std::string pnpmLog() const;
    // Every path below the project, for "nothing was created" checks.
    [[nodiscard]] std::vector<std::string> tree() const {
        return testing_support::pathsBelow(root_.path());
    }

    testing_support::ScratchDirectory root_;
    testing_support::ChildOptions options_;
};

#ifndef _WIN32
// Who runs mkcomponent, for a promise that holds whoever runs it: root, or
// an ordinary user (nobody:nogroup, with no other groups) whose project is
// all their own.
enum class Runner { root, ordinaryUser };

std::string runnerName(const ::testing::TestParamInfo<Runner>& info);

// Makes `options` start the program as `runner`, with the project theirs;
// why it cannot be done here, for a skip. From a root test run both can;
// from an ordinary user's, that user's run is the ordinary one and root's
// cannot.
std::optional<std::string> runAs(Runner runner, const fs::path& project,
                                 testing_support::ChildOptions& options);

// A fixture's tests, once for each runner (instantiate with
// eachRunner).
template <class Fixture>
class ForEachRunnerOf : public Fixture, public ::testing::WithParamInterface<Runner> {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        if (::testing::Test::IsSkipped()) {
            return;
        }
        if (auto why = runAs(this->GetParam(), this->root_.path(), this->options_)) {
            GTEST_SKIP() << *why;
        }
    }
};

inline const auto eachRunner = ::testing::Values(Runner::root, Runner::ordinaryUser);
#endif

} // namespace cli
