// A fresh copy of the installed example project (React, TypeScript, SCSS
// modules, Storybook, Prettier, ESLint, Vitest) for each test, with the real
// pnpm that the CTest set-up found or installed first on PATH (and the
// Node.js it installed, where the system's is too old).
#pragma once

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace e2e {

namespace fs = std::filesystem;
using testing_support::ChildRun;
using testing_support::readBytes;

inline constexpr const char* targetDirectory = "src/components";

// The identifier the program derives from a file name: its first a-z letter
// capitalised ("userAvatar" gives "UserAvatar").
std::string displayName(const std::string& componentName);

class RealProjectTest : public ::testing::Test {
  protected:
    // Copies the project that the CTest set-up installed.
    void SetUp() override;
    void TearDown() override;

    // Runs the built mkcomponent at the project's root, as a user would.
    ChildRun scaffold(const std::string& componentName);
    // Runs it in a directory of the project with this target directory.
    ChildRun scaffoldIn(const fs::path& directory, const std::string& componentName,
                        const std::string& target);
    // Runs pnpm with these arguments at the project's root.
    ChildRun pnpm(const std::vector<std::string>& arguments);
    // Runs a program found on the tests' PATH at the project's root.
    ChildRun tool(const std::string& program, const std::vector<std::string>& arguments);

    [[nodiscard]] const fs::path& project() const { return project_; }
    [[nodiscard]] fs::path at(const fs::path& relative) const { return project_ / relative; }
    [[nodiscard]] std::string mainIndex() const { return readBytes(at("src/components/index.ts")); }

  private:
    fs::path runDirectory_;
    fs::path project_;
    std::string path_;
    testing_support::ChildOptions options_;
};

} // namespace e2e
