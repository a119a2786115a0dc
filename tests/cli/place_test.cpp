// Where the writes of a run land when names below the target directory
// move while it runs, or are not what they seem: every write goes through
// the directory that was checked, never through a path looked up again.
#include "cli_fixture.hpp"

#ifndef _WIN32
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/mount.h>
#include <sys/syscall.h>
#endif

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace cli {
namespace {

using testing_support::nobody;
using testing_support::nogroup;

std::vector<std::string> entryNames(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void giveToNobody(const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), nobody, nogroup), 0) << path << ": " << std::strerror(errno);
}

#ifdef __linux__
// Every path below `directory` whose name starts as a run's temporary copy.
std::vector<std::string> temporaryCopiesBelow(const fs::path& directory) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(directory,
                                                    fs::directory_options::skip_permission_denied);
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
        fs::permissions(scratch.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        writeBytes(project / "src/components/index.ts", mainIndexText);
        const auto [one, other, victim] = race.setUp(project);
        options_.workingDirectory = project;
        {
            const Swapper swapper(one, other);
            ASSERT_TRUE(swapper.swapping()) << race.what << ": nobody cannot swap the names";
            for (int i = 0; i < runs; ++i) {
                const std::string name = race.newNameEachRun ? "card" + std::to_string(i) : "card";
                const ChildRun result = testing_support::runBuiltProgram(
                    MKCOMPONENT_PATH, {name, targetDirectory}, options_);
                ASSERT_NE(result.exitCode, -1) << race.what;
            }
        }
        EXPECT_EQ(readBytes(victim), victimText) << race.what;
        EXPECT_EQ(temporaryCopiesBelow(scratch.path()), std::vector<std::string>{}) << race.what;
    }
}

#endif

// A FIFO would take the template and lose it, or, filled by someone who
// never reads it, block the run for ever: only a regular file or a new one
// is written, and anything else is refused before a byte goes to it.
TEST_F(CliTest, AComponentFileThatIsNoRegularFileIsRefused) {
    struct Case {
        std::string what;
        bool nobodys; // another user's, filled, held open by its reader
    };
    const Case cases[] = {
        {"the user's own FIFO", false},
        {"another user's FIFO, filled", true},
    };
    const fs::path fifo = at("src/components/card/card.tsx");
    fs::create_directory(at("src/components/card"));
    for (const Case& c : cases) {
        if (c.nobodys && ::geteuid() != 0) {
            GTEST_SKIP() << c.what << ": giving a FIFO to another user needs root";
        }
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        int held = -1;
        if (c.nobodys) {
            giveToNobody(fifo);
            held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(held, 0);
            const std::string block(4096, 'x');
            while (::write(held, block.data(), block.size()) > 0) {
            }
        }
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.out, "Error creating component: open src/components/card/card.tsx: Not a "
                              "regular file\n")
            << c.what;
        EXPECT_EQ(entryNames(at("src/components/card")), std::vector<std::string>{"card.tsx"})
            << c.what << ": nothing else is written";
        EXPECT_EQ(mainIndex(), mainIndexText) << c.what;
        if (held >= 0) {
            ::close(held);
        }
        fs::remove(fifo);
    }
}

#ifdef __linux__
// A target directory path of 4,080 bytes is legal (under PATH_MAX): no path
// longer than that is formed for the system to resolve again, not even the
// one of the main index's copy.
TEST_F(CliTest, ATargetDirectoryPathNearTheLimitWorks) {
    std::string target;
    std::vector<std::string> levels;
    for (int level = 0; level < 15; ++level) {
        levels.emplace_back(254, static_cast<char>('a' + level));
    }
    levels.emplace_back(4080 - 15 * 255, 'z');
    // Made level by level: with the scratch directory in front, the path is
    // past what one call takes.
    int directory = ::open(root_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& level : levels) {
        target.append(target.empty() ? "" : "/").append(level);
        ASSERT_EQ(::mkdirat(directory, level.c_str(), 0755), 0) << std::strerror(errno);
        const int next = ::openat(directory, level.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(directory);
        directory = next;
    }
    ASSERT_EQ(target.size(), 4080U);
    const auto fileText = [directory](const char* name) {
        const int file = ::openat(directory, name, O_RDONLY | O_CLOEXEC);
        std::string text(4096, '\0');
        const ssize_t got = file >= 0 ? ::read(file, text.data(), text.size()) : -1;
        ::close(file);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return text;
    };
    const int index = ::openat(directory, "index.ts", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::write(index, mainIndexText, std::strlen(mainIndexText)),
              static_cast<ssize_t>(std::strlen(mainIndexText)));
    ::close(index);

    const ChildRun result = run({"card", target});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(fileText("index.ts"), cardExportLine + mainIndexText);
    EXPECT_EQ(fileText("card/card.tsx").substr(0, 6), "import");
    std::vector<std::string> left;
    DIR* entries = ::fdopendir(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const dirent* entry = entries ? ::readdir(entries) : nullptr; entry != nullptr;
         entry = ::readdir(entries)) {
        if (entry->d_name[0] != '.' || std::strlen(entry->d_name) > 2) {
            left.emplace_back(entry->d_name);
        }
    }
    if (entries != nullptr) {
        ::closedir(entries);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"card", "index.ts"})) << "no copy is left";
    ::close(directory);
}

// A bind mount shows a directory deep in a file system at its own root,
// where ".." leads to the mount point's parent: the target typed as such a
// view of src/components still has src above it, and a component directory
// linked to src is refused, so that src/index.ts is not overwritten.
class BindMountedTargetTest : public ForEachRunnerOf<CliTest> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a bind mount needs root";
        }
        ForEachRunnerOf<CliTest>::SetUp();
    }
};

// The target typed as a bind mount's view of src/components, and the
// component directory the user's own link to the package's src, which holds
// the target. Through the mount table the climb finds where the view lies
// and refuses it. Without one (a chroot, a container) the climb
// cannot see above the view: only a component directory below the target
// is let through, a new one or one that was there, and anything else is
// refused before anything is written.
TEST_P(BindMountedTargetTest, AComponentDirectoryThatMayHoldTheTargetIsRefused) {
    struct Case {
        std::string what;
        bool withoutMountTable;
        std::function<void(const fs::path& project)> componentDirectory;
        std::string refusal; // empty: the run succeeds
    };
    const std::string packageIndex = "export * from './components'\n";
    const auto linkToPackage = [](const fs::path& project) {
        fs::create_symlink(project / "src", project / "src/components/card");
    };
    const auto newDirectory = [](const fs::path&) {};
    const std::string notBelow =
        "Error creating component: the component directory view/card is not below the target "
        "directory view, a mount whose place in its file system cannot be seen from here (a "
        "chroot or a container): it could hold the target directory\n";
    const Case cases[] = {
        {"a link to the package, the mount table listed", false, linkToPackage,
         "Error creating component: the component directory view/card holds the target "
         "directory\n"},
        {"a link to the package, no mount table", true, linkToPackage, notBelow},
        {"a link to a sibling of the target, no mount table", true,
         [](const fs::path& project) {
             fs::create_directory(project / "src/other");
             fs::create_symlink(project / "src/other", project / "src/components/card");
         },
         notBelow},
        {"a new component directory, no mount table", true, newDirectory, ""},
        {"a component directory that was there, no mount table", true,
         [](const fs::path& project) { fs::create_directory(project / "src/components/card"); },
         ""},
        {"a new component directory, the mount table listed", false, newDirectory, ""},
    };
    fs::create_directory(at("view"));
    if (::mount(at(targetDirectory).c_str(), at("view").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    }
    for (const Case& c : cases) {
        if (fs::is_symlink(at("src/components/card"))) {
            fs::remove(at("src/components/card"));
        }
        fs::remove_all(at("src/components/card"));
        fs::remove_all(at("src/other"));
        writeBytes(at("src/index.ts"), packageIndex);
        writeBytes(at("src/components/index.ts"), mainIndexText);
        c.componentDirectory(root_.path());
        options_.withoutMountTable = c.withoutMountTable;
        const ChildRun result = run({"card", "view"});
        if (c.refusal.empty()) {
            EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out;
            EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText) << c.what;
            EXPECT_TRUE(fs::is_regular_file(at("src/components/card/card.tsx"))) << c.what;
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.what;
            EXPECT_EQ(result.out, c.refusal) << c.what;
            EXPECT_EQ(mainIndex(), mainIndexText) << c.what;
            EXPECT_FALSE(fs::exists(at("src/card.tsx"))) << c.what;
            EXPECT_FALSE(fs::exists(at("src/other/card.tsx"))) << c.what;
        }
        EXPECT_EQ(readBytes(at("src/index.ts")), packageIndex) << c.what;
    }
    ::umount2(at("view").c_str(), MNT_DETACH);
}

INSTANTIATE_TEST_SUITE_P(Runners, BindMountedTargetTest, eachRunner, runnerName);

// The component directory a bind mount of the package's src, which holds
// the target, mounted inside the target: its ".." is the target, as a
// plain component directory's is, but it is a mount's root, and its
// index.ts would be src/index.ts. Refused, with nothing written.
TEST_P(BindMountedTargetTest, AComponentDirectoryThatShowsAnAncestorIsRefused) {
    const std::string packageIndex = "export * from './components'\n";
    writeBytes(at("src/index.ts"), packageIndex);
    fs::create_directory(at("src/components/card"));
    if (::mount(at("src").c_str(), at("src/components/card").c_str(), nullptr, MS_BIND, nullptr) !=
        0) {
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    }
    const ChildRun result = run({"card", targetDirectory});
    ::umount2(at("src/components/card").c_str(), MNT_DETACH);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "Error creating component: the component directory "
                          "src/components/card holds the target directory\n");
    EXPECT_EQ(readBytes(at("src/index.ts")), packageIndex);
    EXPECT_EQ(mainIndex(), mainIndexText);
    EXPECT_FALSE(fs::exists(at("src/card.tsx")));
}

#endif

} // namespace
} // namespace cli
#endif
