/*
 * Checks how an exit status is worded and, outside Windows, how a program name is looked up along
 * a search path. The lookup tests share a fixture that creates real files and directories with
 * chosen permission bits and makes their root the working directory, so both absolute and relative
 * entries lead somewhere. A result is compared as one string, which is either the path found or
 * the error text.
 */
#include "platform/process/process.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mkc {
namespace {

using testing_support::ScratchDirectory;
namespace fs = std::filesystem;

// Both sides of the boundary are pinned: 0xffff still prints as 65535, and 0x10000 is the first
// value in hex.
TEST(ExitStatusText, IsDecimalBelow0x10000AndHexAbove) {
    EXPECT_EQ(exitStatusText(1), "exit status 1");
    EXPECT_EQ(exitStatusText(255), "exit status 255");
    EXPECT_EQ(exitStatusText(0xffff), "exit status 65535");
    EXPECT_EQ(exitStatusText(0x10000), "exit status 0x10000");
    EXPECT_EQ(exitStatusText(0xc0000005), "exit status 0xc0000005");
}

#ifndef _WIN32 // the Windows rules are in process_windows_test.cpp

// A layout of search-path directories under a scratch directory, which is
// also the working directory while the search runs.
class ProgramSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The working directory belongs to the whole process, so the old one must be saved before
        // the change or later tests would run in the wrong place.
        previous_ = fs::current_path();
        fs::current_path(root_.path());
        for (const char* directory : {"empty", "plain", "hit", "other", "dir", "rel"}) {
            fs::create_directory(directory);
        }
        // 0644 has no execute bit, so this file must be passed over; 0700 below is enough for a
        // hit because the test owns the file.
        makeFile("plain/pnpm", 0644);
        makeFile("hit/pnpm", 0755);
        makeFile("other/pnpm", 0700);
        fs::create_directory("dir/pnpm");
        makeFile("rel/pnpm", 0755);
    }
    // Runs before the fixture's members are destroyed, so the process has left the scratch
    // directory by the time root_ goes.
    void TearDown() override { fs::current_path(previous_); }

    // The mode is set by chmod after writing, since a mode given at creation would be cut by the
    // umask.
    static void makeFile(const char* path, mode_t mode) {
        testing_support::writeBytes(path, "#!/bin/sh\n");
        ::chmod(path, mode);
    }
    [[nodiscard]] std::string at(const char* relative) const {
        return (root_.path() / relative).string();
    }

    ScratchDirectory root_;
    fs::path previous_;
};

TEST_F(ProgramSearch, FollowsThePosixRules) {
    const std::string relative =
        "exec: \"pnpm\": cannot run executable found relative to current directory";
    const std::string notFound = "exec: \"pnpm\": executable file not found in $PATH";
    struct Case {
        std::string path;
        std::string expected; // the found path, or the error text
    };
    // The first usable hit wins. A file without an execute bit and a directory named pnpm do not
    // stop the search, but a hit through a relative entry does, even with a good absolute entry
    // behind it.
    const Case cases[] = {
        {at("hit"), at("hit/pnpm")},
        {at("empty") + ":" + at("hit"), at("hit/pnpm")},
        {at("plain") + ":" + at("other") + ":" + at("hit"), at("other/pnpm")},
        {at("dir") + ":" + at("hit"), at("hit/pnpm")},
        {at("empty") + ":" + at("plain"), notFound},
        {"", notFound},
        {at("empty") + "::" + at("hit"), at("hit/pnpm")}, // empty entry: the cwd, no pnpm there
        {"rel:" + at("hit"), relative},
        {"./rel:" + at("hit"), relative},
        {at("hit") + ":rel", at("hit/pnpm")},
    };
    for (const Case& c : cases) {
        auto found = findProgram("pnpm", c.path);
        EXPECT_EQ(found ? *found : found.error().text, c.expected) << "PATH=" << c.path;
    }
    // An unset search path gives the same error as an empty one.
    EXPECT_EQ(findProgram("pnpm", std::nullopt).error().text, notFound);
}

TEST_F(ProgramSearch, RefusesAHitInTheCurrentDirectory) {
    makeFile("pnpm", 0755);
    const std::string relative =
        "exec: \"pnpm\": cannot run executable found relative to current directory";
    // A leading empty entry, "." and a trailing empty entry all mean the working directory, where
    // pnpm now exists.
    for (const std::string& path :
         {std::string(":") + at("hit"), "." + std::string(":") + at("hit"), at("empty") + ":"}) {
        auto found = findProgram("pnpm", path);
        EXPECT_EQ(found ? *found : found.error().text, relative) << "PATH=" << path;
    }
}

#endif

} // namespace
} // namespace mkc
