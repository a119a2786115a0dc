// Where the writes of a run land when names below the target directory
// move while it runs, or are not what they seem: every write goes through
// the directory that was checked, never through a path looked up again.
#include "cli_fixture.hpp"

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace cli {
namespace {

using testing_support::nobody;
using testing_support::nogroup;

// Every path below `directory` whose name starts as a run's temporary copy.
std::vector<std::string> temporaryCopiesBelow(const fs::path& directory) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(
             directory, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename().string().starts_with(".mkcomponent-")) {
            found.push_back(it->path().string());
        }
        if (it->is_symlink()) {
            it.disable_recursion_pending();
        }
    }
    return found;
}

void giveToNobody(const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), nobody, nogroup), 0) << path << ": " << std::strerror(errno);
}

// Nobody swapping two names, again and again, until it is stopped: the
// user the own-links rule keeps from steering root's writes.
class Swapper {
  public:
    Swapper(const fs::path& one, const fs::path& other) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0) {
                ::_exit(1);
            }
            bool told = false;
            for (;;) {
                const long swapped = ::syscall(SYS_renameat2, AT_FDCWD, one.c_str(), AT_FDCWD,
                                               other.c_str(), RENAME_EXCHANGE);
                if (!told) {
                    const char result = swapped == 0 ? 'y' : 'n';
                    static_cast<void>(::write(ready[1], &result, 1));
                    ::close(ready[1]);
                    told = true;
                    if (swapped != 0) {
                        ::_exit(1);
                    }
                }
            }
        }
        ::close(ready[1]);
        char result = 'n';
        if (child > 0 && ::read(ready[0], &result, 1) == 1 && result == 'y') {
            pid_ = child;
        } else if (child > 0) {
            ::waitpid(child, nullptr, 0);
        }
        ::close(ready[0]);
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;
    ~Swapper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Whether it swaps: the two names exist, and nobody may rename them.
    [[nodiscard]] bool swapping() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

struct Race {
    std::string what;
    // Builds the scene below the project; returns the two names nobody
    // swaps and the file no run may change.
    std::function<std::array<fs::path, 3>(const fs::path& project)> setUp;
    // A fresh name for each run where only a new export line makes a run
    // replace the main index.
    bool newNameEachRun;
};

// The verdict is the state afterwards, not a count of lucky runs: the
// victim keeps its bytes, and no run leaves a temporary copy anywhere,
// however the runs themselves ended (a refusal is fine).
TEST_F(CliTest, ARacerSwappingNamesNeverSteersAWrite) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a race between root's runs and another user's renames needs root";
    }
    const std::string victimText = "export const untouched = true\n";
    const Race races[] = {
        {"root's link at a component file, swapped with nobody's link to a file of root's",
         [&](const fs::path& project) {
             const fs::path card = project / "src/components/card";
             fs::create_directory(card);
             giveToNobody(card);
             writeBytes(project / "victim.ts", victimText);
             fs::create_symlink("real.tsx", card / "card.tsx");
             fs::create_symlink(project / "victim.ts", card / "nobodys");
             giveToNobody(card / "nobodys");
             return std::array{card / "card.tsx", card / "nobodys", project / "victim.ts"};
         },
         false},
        {"root's link at the main index, its directory swapped with nobody's link to another",
         [&](const fs::path& project) {
             fs::create_directories(project / "shared");
             fs::create_directories(project / "other");
             fs::rename(project / "src/components/index.ts", project / "shared/index.ts");
             fs::create_symlink("../../shared/index.ts", project / "src/components/index.ts");
             writeBytes(project / "other/index.ts", victimText);
             fs::create_symlink("other", project / "elsewhere");
             giveToNobody(project / "elsewhere");
             giveToNobody(project);
             return std::array{project / "shared", project / "elsewhere",
                               project / "other/index.ts"};
         },
         true},
        {"root's link up to the package in a components directory nobody may write, swapped "
         "with nobody's component directory",
         [&](const fs::path& project) {
             const fs::path components = project / "src/components";
             writeBytes(project / "src/index.ts", victimText);
             fs::create_symlink("..", components / "up");
             fs::create_directory(components / "card");
             giveToNobody(components / "card");
             giveToNobody(components);
             return std::array{components / "card", components / "up", project / "src/index.ts"};
         },
         false},
    };
    constexpr int runs = 150;
    for (const Race& race : races) {
        testing_support::ScratchDirectory scratch;
        const fs::path project = scratch.path() / "project";
        fs::create_directories(project / targetDirectory);
        fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_exec |
                                            fs::perms::others_exec);
        writeBytes(project / "src/components/index.ts", mainIndexText);
        const auto [one, other, victim] = race.setUp(project);
        options_.workingDirectory = project;
        {
            const Swapper swapper(one, other);
            ASSERT_TRUE(swapper.swapping()) << race.what << ": nobody cannot swap the names";
            for (int i = 0; i < runs; ++i) {
                const std::string name =
                    race.newNameEachRun ? "card" + std::to_string(i) : "card";
                const ChildRun result = testing_support::runBuiltProgram(
                    MKCOMPONENT_PATH, {name, targetDirectory}, options_);
                ASSERT_NE(result.exitCode, -1) << race.what;
            }
        }
        EXPECT_EQ(readBytes(victim), victimText) << race.what;
        EXPECT_EQ(temporaryCopiesBelow(scratch.path()), std::vector<std::string>{}) << race.what;
    }
}

} // namespace
} // namespace cli
#endif
