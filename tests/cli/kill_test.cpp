// A run killed by SIGKILL, which no handler sees, at each system call of
// the main index's update in turn: the index is left old or new, never a
// mix, and what the kill left beside it (a copy it had just named) is gone
// once the next run has been. For root and an ordinary user, on the
// scratch directory's file system and on a tmpfs.
#include "cli_fixture.hpp"

#ifdef __linux__
#include <linux/magic.h>
#include <optional>
#include <sys/syscall.h>
#include <sys/vfs.h>

namespace cli {
namespace {

enum class Storage { scratch, tmpfs };

struct Setting {
    Runner runner;
    Storage storage;
};

bool isTmpfs(const fs::path& directory) {
    struct statfs status {};
    return ::statfs(directory.c_str(), &status) == 0 && status.f_type == TMPFS_MAGIC;
}

// The index of the sweep: large enough to take a few reads and writes,
// small enough for a run at each of its calls.
std::string indexOfLines(std::size_t lines) {
    std::string text;
    for (std::size_t line = 0; line < lines; ++line) {
        text += "export * from './component" + std::to_string(line) + "'\n";
    }
    return text;
}

class KillTest : public CliTest, public ::testing::WithParamInterface<Setting> {
  protected:
    void SetUp() override {
        if (auto unavailable = testing_support::failingSystemCallsUnavailable()) {
            GTEST_SKIP() << *unavailable;
        }
        if (auto why = runAs(GetParam().runner, root_.path(), options_)) {
            GTEST_SKIP() << *why;
        }
        if (GetParam().storage == Storage::scratch) {
            target_ = at(targetDirectory);
            return;
        }
        // Any user may make a directory on /dev/shm, which is a tmpfs on
        // every Linux with a C library that uses it.
        if (!isTmpfs("/dev/shm")) {
            GTEST_SKIP() << "no tmpfs at /dev/shm";
        }
        onTmpfs_.emplace("/dev/shm");
        target_ = onTmpfs_->path() / "components";
        fs::create_directory(target_);
        if (options_.runAs) {
            options_.runAs->owns.push_back(onTmpfs_->path());
        }
    }

    [[nodiscard]] fs::path index() const { return target_ / "index.ts"; }
    ChildRun runOnce() { return run({"card", target_.string()}); }

    std::optional<testing_support::ScratchDirectory> onTmpfs_;
    fs::path target_;
};

std::string settingName(const ::testing::TestParamInfo<Setting>& info) {
    return std::string(info.param.runner == Runner::root ? "AsRoot" : "AsAnOrdinaryUser") +
           (info.param.storage == Storage::scratch ? "OnTheScratchDisk" : "OnATmpfs");
}

// From the lock on the index on, which comes after pnpm: every call of the
// update, the copy's naming and rename among them, and the in-place write
// where there is one. The sweep ends at the first point past the run's
// last call, where the run is no longer killed.
TEST_P(KillTest, AKillAtAnyCallLeavesTheIndexOldOrNewAndNothingForGood) {
    const std::string old = indexOfLines(24000);
    const std::string updated = "export * from './card'\n" + old;
    int killedAt = 0;
    for (int after = 0; after < 5000; ++after) {
        writeBytes(index(), old);
        options_.killAtSystemCall = testing_support::ChildOptions::KillAtCall{SYS_flock, after};
        const ChildRun killed = runOnce();
        options_.killAtSystemCall.reset();
        if (killed.endingSignal != SIGKILL) {
            EXPECT_EQ(killed.exitCode, 0) << "past the last call: " << killed.out;
            EXPECT_TRUE(readBytes(index()) == updated) << "past the last call";
            break;
        }
        killedAt = after;
        const std::string context = "killed at call " + std::to_string(after) + " from the lock";
        const std::string now = readBytes(index());
        EXPECT_TRUE(now == old || now == updated)
            << context << ": " << now.size() << " bytes, neither old nor new";
        const ChildRun next = runOnce();
        EXPECT_EQ(next.exitCode, 0) << context << ", the next run: " << next.out;
        EXPECT_TRUE(readBytes(index()) == updated) << context << ", the next run";
        EXPECT_EQ(testing_support::entryNames(target_),
                  (std::vector<std::string>{"card", "index.ts"}))
            << context << ", after the next run";
    }
    EXPECT_GT(killedAt, 0) << "the run was never killed during its update";
}

INSTANTIATE_TEST_SUITE_P(Settings, KillTest,
                         ::testing::Values(Setting{Runner::root, Storage::scratch},
                                           Setting{Runner::root, Storage::tmpfs},
                                           Setting{Runner::ordinaryUser, Storage::scratch},
                                           Setting{Runner::ordinaryUser, Storage::tmpfs}),
                         settingName);

} // namespace
} // namespace cli
#endif
