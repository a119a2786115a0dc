// What must hold for the main index when runs meet each other, the index
// is not a plain file, a rename would drop something of it, or the run is
// cut short: no line lost, nothing of the file dropped, nothing left over.
#include "cli_fixture.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#ifdef _WIN32
#include <thread>
#include <windows.h>
#else
#include "tmpfs.hpp"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#endif
#endif

namespace cli {
namespace {

const std::string oldIndex = mainIndexText;

std::string exportOf(const std::string& name) {
    return "export * from './" + name + "'\n";
}

using testing_support::entryNames;

class MainIndexSafetyTest : public CliTest {
  protected:
    // Starts one run per name at once and returns each run's exit status.
    std::vector<int> runAtOnce(const std::vector<std::string>& names);

    std::vector<std::string> expectedEntries(const std::vector<std::string>& names) {
        std::set<std::string> unique(names.begin(), names.end());
        unique.insert("index.ts");
        return {unique.begin(), unique.end()};
    }
};

#ifdef _WIN32
std::vector<int> MainIndexSafetyTest::runAtOnce(const std::vector<std::string>& names) {
    std::vector<int> statuses(names.size(), -1);
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        runs.emplace_back([&, i] {
            statuses[i] = testing_support::runBuiltProgram(MKCOMPONENT_PATH,
                                                           {names[i], targetDirectory}, options_)
                              .exitCode;
        });
    }
    for (std::thread& run : runs) {
        run.join();
    }
    return statuses;
}
#else
// A started run of mkcomponent, its output thrown away.
class StartedRun {
  public:
    StartedRun(const fs::path& project, const std::vector<std::string>& arguments) {
        std::vector<std::string> words = testing_support::builtProgramCommand(MKCOMPONENT_PATH);
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::string path = "PATH=" + (project / "bin").string();
        std::string log = "FAKE_PNPM_LOG=" + (project / "pnpm.log").string();
        char* envp[] = {path.data(), log.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, project.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&defaults, signal);
        }
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    StartedRun(const StartedRun&) = delete;
    StartedRun& operator=(const StartedRun&) = delete;
    StartedRun(StartedRun&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ~StartedRun() {
        if (pid_ > 0) {
            wait();
        }
    }

    [[nodiscard]] pid_t pid() const { return pid_; }
    bool running() {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            pid_ = -1;
        }
        return pid_ > 0;
    }
    // The raw wait status.
    int wait() {
        if (pid_ > 0) {
            while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        return status_;
    }
    int exitCode() {
        const int status = wait();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

std::vector<int> MainIndexSafetyTest::runAtOnce(const std::vector<std::string>& names) {
    std::vector<StartedRun> runs;
    runs.reserve(names.size());
    for (const std::string& name : names) {
        runs.emplace_back(root_.path(), std::vector<std::string>{name, targetDirectory});
    }
    std::vector<int> statuses;
    for (StartedRun& run : runs) {
        statuses.push_back(run.exitCode());
    }
    return statuses;
}
#endif

// Without turns, each run wrote back the index it had read, and the lines
// of the runs before it were lost.
TEST_F(MainIndexSafetyTest, ParallelRunsLoseNoLine) {
    struct Case {
        std::size_t runs;
        bool oneName;
    };
#ifdef _WIN32
    const Case cases[] = {{8, false}};
#else
    const Case cases[] = {{2, false}, {8, false}, {48, false}, {16, true}};
#endif
    for (const Case& c : cases) {
        fs::remove_all(at(targetDirectory));
        fs::create_directories(at(targetDirectory));
        writeBytes(at("src/components/index.ts"), oldIndex);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.runs; ++i) {
            names.push_back(c.oneName ? "card" : "card" + std::to_string(i));
        }
        const std::vector<int> statuses = runAtOnce(names);
        const std::string what = std::to_string(c.runs) + (c.oneName ? " runs, one name" : " runs");
        EXPECT_EQ(statuses, std::vector<int>(c.runs, 0)) << what;
        const std::string index = mainIndex();
        for (const std::string& name : std::set<std::string>(names.begin(), names.end())) {
            const std::string line = exportOf(name);
            const std::size_t first = index.find(line);
            EXPECT_NE(first, std::string::npos) << what << ": " << name << " lost";
            EXPECT_EQ(index.find(line, first + 1), std::string::npos) << what << ": " << name;
        }
        EXPECT_TRUE(index.ends_with(oldIndex)) << what << ": the old lines are kept";
        std::size_t added = 0;
        for (const std::string& name : std::set<std::string>(names.begin(), names.end())) {
            added += exportOf(name).size();
        }
        EXPECT_EQ(index.size(), oldIndex.size() + added) << what << ": nothing else is written";
        EXPECT_EQ(entryNames(at(targetDirectory)), expectedEntries(names)) << what;
    }
}

#ifndef _WIN32
// Another process holds a lock on the index: a shared one, which anyone
// who can read the file may take. After about a second the run says what
// it waits for, and it goes on once the lock is let go.
// The path in the line is shown on one line, its line break escaped.
TEST_F(MainIndexSafetyTest, AWaitForTheLockSaysWhatItWaitsFor) {
    struct Case {
        std::string target;
        std::string shown;
    };
    const Case cases[] = {
        {targetDirectory, targetDirectory},
        {"src/new\nline", "src/new\\nline"},
    };
    fs::create_directories(at("src/new\nline"));
    writeBytes(at("src/new\nline/index.ts"), oldIndex);
    for (const Case& c : cases) {
        const std::string waitLine =
            "Waiting for another process to release the lock on " + c.shown + "/index.ts\n";
        const fs::path index = at(c.target) / "index.ts";
        const int held = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(held, LOCK_SH), 0);
        options_.standardOutput = at("out");
        bool said = false;
        options_.whileRunning = [&](int) {
            for (int tries = 0; tries < 20000 && !said; ++tries) {
                ::usleep(1000);
                said = readBytes(at("out")).ends_with(waitLine);
            }
            ::flock(held, LOCK_UN);
        };
        const ChildRun result = run({"card", c.target});
        ::close(held);
        EXPECT_TRUE(said) << c.shown;
        EXPECT_EQ(result.exitCode, 0) << c.shown;
        EXPECT_EQ(readBytes(at("out")), goodCommandsTranscript() + waitLine) << c.shown;
        EXPECT_EQ(readBytes(index), cardExportLine + oldIndex) << c.shown;
    }
}
#endif

TEST_F(MainIndexSafetyTest, AHardLinkedIndexIsUpdatedUnderBothNames) {
    const fs::path other = at("other-name.ts");
#ifdef _WIN32
    ASSERT_TRUE(::CreateHardLinkW(other.c_str(), at("src/components/index.ts").c_str(), nullptr));
#else
    fs::create_hard_link(at("src/components/index.ts"), other);
#endif
    ASSERT_EQ(run({"card", targetDirectory}).exitCode, 0);
    EXPECT_EQ(mainIndex(), exportOf("card") + oldIndex);
    EXPECT_EQ(readBytes(other), exportOf("card") + oldIndex);
#ifndef _WIN32 // MinGW's std::filesystem counts one link for every file
    EXPECT_EQ(fs::hard_link_count(other), 2U);
#endif
    EXPECT_EQ(entryNames(at(targetDirectory)), (std::vector<std::string>{"card", "index.ts"}));
}

// The program reads the index in chunks of this size.
constexpr std::size_t readChunk = std::size_t{1024} * 1024;

// An index of a few read chunks, its lines never the card's, with the
// card's line put in at `offset` (at the end for npos).
std::string largeIndexWithTheLineAt(std::size_t offset) {
    std::string index;
    for (unsigned item = 0; index.size() < 3 * readChunk; ++item) {
        index += exportOf("item" + std::to_string(100000 + item));
    }
    return index.insert(std::min(offset, index.size()), exportOf("card"));
}

// The copy is written while the index is searched, from the first chunk
// the line is not in; where the line turns up further on, the index stays
// as it was and the copy goes.
TEST_F(MainIndexSafetyTest, ALineFarIntoTheIndexLeavesItAsItWas) {
    const std::size_t chunk = readChunk;
    const std::size_t lineSize = exportOf("card").size();
    for (const std::size_t offset :
         {chunk - lineSize / 2, chunk + 1, 2 * chunk + 100, std::string::npos}) {
        fs::remove_all(at(targetDirectory));
        fs::create_directories(at(targetDirectory));
        const std::string index = largeIndexWithTheLineAt(offset);
        writeBytes(at("src/components/index.ts"), index);
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << "the line at " << offset << ": " << result.out;
        EXPECT_EQ(result.out, goodCommandsTranscript()) << "the line at " << offset;
        EXPECT_TRUE(mainIndex() == index) << "the line at " << offset << ": the index changed";
        EXPECT_EQ(entryNames(at(targetDirectory)), (std::vector<std::string>{"card", "index.ts"}))
            << "the line at " << offset;
    }
}

#ifndef _WIN32

using testing_support::Tmpfs;

// The extended-attribute calls; macOS's take a position and options more.
ssize_t listAttributes(const fs::path& path, std::string& names) {
#ifdef __APPLE__
    return ::listxattr(path.c_str(), names.data(), names.size(), 0);
#else
    return ::listxattr(path.c_str(), names.data(), names.size());
#endif
}

ssize_t getAttribute(const fs::path& path, const std::string& name, std::string& value) {
#ifdef __APPLE__
    return ::getxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0, 0);
#else
    return ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
#endif
}

bool setAttribute(const fs::path& path, const std::string& name, const std::string& value) {
#ifdef __APPLE__
    return ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0, 0) == 0;
#else
    return ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
#endif
}

// The file's identity and what a rename could lose of it.
struct FileFacts {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::map<std::string, std::string> attributes;

    static FileFacts of(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        FileFacts facts{status.st_dev, status.st_ino, status.st_mode,
                        status.st_uid, status.st_gid, {}};
        std::string names(4096, '\0');
        const ssize_t size = listAttributes(path, names);
        for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
            const std::string name(names.c_str() + at);
            at += name.size() + 1;
            std::string value(4096, '\0');
            const ssize_t got = getAttribute(path, name, value);
            value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            facts.attributes[name] = value;
        }
        return facts;
    }
};

// An access ACL as the kernel stores it: mode 600 for the owner's class,
// read and write for one more user, nothing for the group.
std::string aclGivingReadWriteTo(uid_t user) {
    std::string acl;
    auto put = [&acl](std::uint32_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) {
            acl.push_back(static_cast<char>((value >> (8 * i)) & 0xffU));
        }
    };
    put(2, 4); // version
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    const Entry entries[] = {
        {0x01, 6, ~0U}, {0x02, 6, user}, {0x04, 0, ~0U}, {0x10, 6, ~0U}, {0x20, 0, ~0U}};
    for (const Entry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return acl;
}

// The first bytes of a file, without reading a large one whole.
std::string headOf(const fs::path& path, std::size_t size) {
    std::string bytes(size, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd >= 0 ? ::read(fd, bytes.data(), size) : -1;
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

using testing_support::nobody;
using testing_support::nogroup;

class AsAnotherUser : public MainIndexSafetyTest {
  protected:
    // Runs mkcomponent as nobody:nogroup, with no other groups.
    ChildRun runAsNobody() {
        return testing_support::runChild(
            "/usr/bin/setpriv",
            withProgram({"--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nogroup),
                         "--clear-groups"}),
            options_);
    }
    // The project as nobody needs it: reachable, the component directory
    // its own, the target directory not writable.
    void prepareForNobody() {
        fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_exec |
                                          fs::perms::others_exec | fs::perms::others_read);
        fs::create_directory(at("src/components/card"));
        ASSERT_EQ(::chown(at("src/components/card").c_str(), nobody, nogroup), 0);
        fs::remove(at("pnpm.log"));
    }
};

// A rename where it keeps everything of the file; otherwise the file
// itself is written, which keeps its links, owner, ACL and attributes.
TEST_F(AsAnotherUser, TheIndexKeepsWhatARenameWouldDrop) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing owners and users needs root";
    }
    struct Case {
        std::string what;
        std::function<bool(const fs::path&)> setUp; // false: not possible here
        bool asNobody;
        bool inPlace;
        // An attribute that the run cannot see and so does not carry.
        std::string unseen{};
    };
    const Case cases[] = {
        {"plain", [](const fs::path&) { return true; }, false, false},
        {"an ACL and a user attribute",
         [](const fs::path& index) {
             ::chmod(index.c_str(), 0600);
             const std::string acl = aclGivingReadWriteTo(nobody);
             return setAttribute(index, "system.posix_acl_access", acl) &&
                    setAttribute(index, "user.origin", "kept");
         },
         false, false},
        {"another user's, run by root",
         [](const fs::path& index) { return ::chown(index.c_str(), nobody, 12345) == 0; }, false,
         false},
        {"set-group-ID and sticky",
         [](const fs::path& index) { return ::chmod(index.c_str(), 03644) == 0; }, false, false},
        // A write clears both bits and the capability: given after it.
        {"set-user-ID and set-group-ID",
         [](const fs::path& index) { return ::chmod(index.c_str(), 06755) == 0; }, false, false},
        {"a file capability (setcap cap_net_raw+p)",
         [](const fs::path& index) {
             // vfs_cap_data, revision 2: CAP_NET_RAW (13) permitted.
             const std::string capability("\x00\x00\x00\x02\x00\x20\x00\x00"
                                          "\x00\x00\x00\x00\x00\x00\x00\x00"
                                          "\x00\x00\x00\x00",
                                          20);
             return setAttribute(index, "security.capability", capability);
         },
         false, false},
        {"writable, in a directory nobody may write",
         [](const fs::path& index) { return ::chown(index.c_str(), nobody, nogroup) == 0; }, true,
         true},
        {"someone else's, writable by the group",
         [](const fs::path& index) {
             return ::chown(index.c_str(), 0, nogroup) == 0 && ::chmod(index.c_str(), 0664) == 0;
         },
         true, true},
        // The copy can make the file and give it its owner, but not this
        // attribute, which only root may set: it falls back to writing in
        // place. (Near the end: it gives nobody the directory.)
        {"with an attribute only root may set, as its owner nobody",
         [](const fs::path& index) {
             return ::chown(index.parent_path().c_str(), nobody, nogroup) == 0 &&
                    ::chown(index.c_str(), nobody, nogroup) == 0 &&
                    setAttribute(index, "security.mkcomponent-test", "kept");
         },
         true, true},
        // A trusted.* attribute is hidden from a run without CAP_SYS_ADMIN:
        // like every tool that replaces a file by rename, it is not carried,
        // and the ordinary user's index is still replaced in one step.
        {"with a trusted attribute, as its owner nobody",
         [](const fs::path& index) {
             return ::chown(index.parent_path().c_str(), nobody, nogroup) == 0 &&
                    ::chown(index.c_str(), nobody, nogroup) == 0 &&
                    setAttribute(index, "trusted.mkcomponent-test", "kept");
         },
         true, false, "trusted.mkcomponent-test"},
        // An ordinary user's own set-ID index, in their own directory: the
        // copy is given both bits after its content, as root's is.
        {"set-user-ID and set-group-ID, as its owner nobody",
         [](const fs::path& index) {
             return ::chown(index.parent_path().c_str(), nobody, nogroup) == 0 &&
                    ::chown(index.c_str(), nobody, nogroup) == 0 &&
                    ::chmod(index.c_str(), 06775) == 0;
         },
         true, false},
        // Last, as the directory keeps it: a new file there takes an ACL
        // from it that would let nobody write the index.
        {"no ACL, in a directory with a default ACL",
         [](const fs::path& index) {
             return setAttribute(index.parent_path(), "system.posix_acl_default",
                                 aclGivingReadWriteTo(nobody));
         },
         false, false},
    };
    for (const Case& c : cases) {
        const fs::path index = at("src/components/index.ts");
        fs::remove_all(at("src/components/card"));
        fs::remove(index); // a new file, with nothing of the case before
        writeBytes(index, oldIndex);
        ::chmod(index.c_str(), 0644);
        if (!c.setUp(index)) {
            ADD_FAILURE() << c.what << ": cannot be set up here: " << std::strerror(errno);
            continue;
        }
        if (c.asNobody) {
            prepareForNobody();
        }
        FileFacts before = FileFacts::of(index);
        before.attributes.erase(c.unseen);
        const ChildRun result = c.asNobody ? runAsNobody() : run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out;
        EXPECT_EQ(mainIndex(), exportOf("card") + oldIndex) << c.what;
        const FileFacts after = FileFacts::of(index);
        EXPECT_EQ(after.inode == before.inode, c.inPlace) << c.what;
        EXPECT_EQ(after.mode, before.mode) << c.what;
        EXPECT_EQ(after.owner, before.owner) << c.what;
        EXPECT_EQ(after.group, before.group) << c.what;
        EXPECT_EQ(after.attributes, before.attributes) << c.what;
        EXPECT_EQ(entryNames(at(targetDirectory)), (std::vector<std::string>{"card", "index.ts"}))
            << c.what;
    }
}

class ForEachRunner : public AsAnotherUser, public ::testing::WithParamInterface<Runner> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "needs root and setpriv: to plant other users' files and to run as "
                            "an ordinary user";
        }
    }
    [[nodiscard]] uid_t runnerUser() const { return GetParam() == Runner::root ? 0 : nobody; }
    [[nodiscard]] gid_t runnerGroup() const { return GetParam() == Runner::root ? 0 : nogroup; }
    // Everything below the project becomes the runner's.
    void giveProjectToRunner() {
        ::chown(root_.path().c_str(), runnerUser(), runnerGroup());
        for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
            ::lchown(entry.path().c_str(), runnerUser(), runnerGroup());
        }
    }
    ChildRun runAsRunner(const std::vector<std::string>& arguments) {
        if (GetParam() == Runner::root) {
            return run(arguments);
        }
        std::vector<std::string> words{"--reuid=" + std::to_string(nobody),
                                       "--regid=" + std::to_string(nogroup), "--clear-groups"};
        for (std::string& word : testing_support::builtProgramCommand(MKCOMPONENT_PATH)) {
            words.push_back(std::move(word));
        }
        words.insert(words.end(), arguments.begin(), arguments.end());
        return testing_support::runChild("/usr/bin/setpriv", words, options_);
    }
};

INSTANTIATE_TEST_SUITE_P(Runners, ForEachRunner,
                         ::testing::Values(Runner::root, Runner::ordinaryUser), runnerName);

#ifdef __linux__
// Root's own link at the main index leads through a directory of a project
// that another user owns, and that user swaps the directory with a link of
// theirs to another directory, again and again, while root's runs go. Each
// run writes through the directory it found or is refused there; the other
// directory's index is never touched, and no copy is left anywhere.
TEST_F(AsAnotherUser, ADirectorySwappedOnTheWayToTheIndexIsNeverWrittenThrough) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a racer of another user needs root";
    }
    fs::create_directory(at("shared"));
    writeBytes(at("shared/index.ts"), oldIndex);
    fs::create_directory(at("victim"));
    writeBytes(at("victim/index.ts"), "the victim's\n");
    fs::create_directory_symlink("victim", at("swap"));
    fs::remove(at("src/components/index.ts"));
    fs::create_symlink("../../shared/index.ts", at("src/components/index.ts"));
    ASSERT_EQ(::chown(root_.path().c_str(), nobody, nogroup), 0);
    ASSERT_EQ(::lchown(at("swap").c_str(), nobody, nogroup), 0);

    const pid_t racer = ::fork();
    ASSERT_GE(racer, 0);
    if (racer == 0) {
        if (::setgid(nogroup) != 0 || ::setuid(nobody) != 0) {
            ::_exit(1);
        }
        const std::string shared = at("shared").string();
        const std::string swap = at("swap").string();
        for (;;) {
            ::syscall(SYS_renameat2, AT_FDCWD, shared.c_str(), AT_FDCWD, swap.c_str(),
                      RENAME_EXCHANGE);
        }
    }
    std::set<std::string> outcomes;
    for (int run = 0; run < 200; ++run) {
        const ChildRun result = MainIndexSafetyTest::run({"card", targetDirectory});
        outcomes.insert(result.exitCode == 0 ? std::string("written") : result.out);
    }
    ::kill(racer, SIGKILL);
    ::waitpid(racer, nullptr, 0);

    EXPECT_TRUE(readBytes(at("victim/index.ts")) == "the victim's\n");
    std::vector<std::string> copies;
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
        if (entry.path().filename().string().starts_with(".mkcomponent-")) {
            copies.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(copies, std::vector<std::string>{});
    const std::string refused = goodCommandsTranscript() +
                                "Error updating main index: open src/components/index.ts: "
                                "Permission denied\n";
    // A run that opened the directory's name as the link, then found a
    // directory there again when it looked at what it had met, refuses too.
    const std::string gone = goodCommandsTranscript() +
                             "Error updating main index: open src/components/index.ts: "
                             "Not a directory\n";
    for (const std::string& outcome : outcomes) {
        EXPECT_TRUE(outcome == "written" || outcome == refused || outcome == gone) << outcome;
    }
}
#endif

// A symlink below the target directory is followed only when it belongs to
// the user running mkcomponent or to root, wherever it is: at the
// component directory, at one of its files, at the main index, or on the
// way from one link to the next. Someone else's is refused with
// "Permission denied" and nothing is written through it, even where it is
// in the runner's group; the target directory as typed is the user's own
// path and is followed as it is.
TEST_P(ForEachRunner, OnlyTheirOwnSymlinksAreFollowed) {
    // Whose a link is: the runner's, root's, or a stranger's, in a group of
    // its own or in the runner's.
    enum class Owner { runner, root, stranger, strangerInRunnersGroup };
    struct Link {
        std::string at;     // relative to the project
        std::string target; // as the link holds it
        Owner owner;
    };
    struct Case {
        std::string what;
        std::vector<Link> links;
        std::string target;  // the target directory to give
        std::string error;   // empty: the run succeeds
        std::string written; // what the run must write through, or must not
        std::string name = "card";
    };
    const std::string denied = ": Permission denied\n";
    const std::string indexDenied = goodCommandsTranscript() +
                                    "Error updating main index: open src/components/index.ts" +
                                    denied;
    const std::string sourceDenied =
        "Error creating component: open src/components/card/card.tsx" + denied;
    const Case cases[] = {
        {"a stranger's link at a component file",
         {{"src/components/card/card.tsx", "../../../secret", Owner::stranger}},
         targetDirectory,
         sourceDenied,
         "secret"},
        {"a link of a stranger in the runner's group at a component file",
         {{"src/components/card/card.tsx", "../../../secret", Owner::strangerInRunnersGroup}},
         targetDirectory,
         sourceDenied,
         "secret"},
        {"a stranger's link at the component directory",
         {{"src/components/card", "../../elsewhere", Owner::stranger}},
         targetDirectory,
         sourceDenied,
         "elsewhere/card.tsx"},
        {"a stranger's link at the main index",
         {{"src/components/index.ts", "../../secret", Owner::stranger}},
         targetDirectory,
         indexDenied,
         "secret"},
        {"a link of a stranger in the runner's group at the main index",
         {{"src/components/index.ts", "../../secret", Owner::strangerInRunnersGroup}},
         targetDirectory,
         indexDenied,
         "secret"},
        {"root's link at the main index, to a stranger's link",
         {{"hop", "secret", Owner::stranger},
          {"src/components/index.ts", "../../hop", Owner::root}},
         targetDirectory,
         indexDenied,
         "secret"},
        {"root's link at a component file",
         {{"src/components/card/card.tsx", "../../../secret", Owner::root}},
         targetDirectory,
         "",
         "secret"},
        {"the runner's own link at a component file",
         {{"src/components/card/card.tsx", "../../../secret", Owner::runner}},
         targetDirectory,
         "",
         "secret"},
        {"the runner's own link at the component directory",
         {{"src/components/card", "../../elsewhere", Owner::runner}},
         targetDirectory,
         "",
         "elsewhere/card.tsx"},
        {"the runner's own link that leads to itself",
         {{"src/components/card", "card", Owner::runner}},
         targetDirectory,
         "Error creating component: open src/components/card/card.tsx: Too many levels of "
         "symbolic links\n",
         "elsewhere/card.tsx"},
        {"a stranger's link as the target directory",
         {{"linked", "src/components", Owner::stranger}},
         "linked",
         "",
         "src/components/card/card.tsx"},
        {"a stranger's link on the way to a nested component directory",
         {{"src/components/ui", "../../elsewhere", Owner::stranger}},
         targetDirectory,
         "Error creating component: mkdir src/components/ui/card" + denied,
         "elsewhere/card",
         "ui/card"},
    };
    constexpr uid_t stranger = 12345;
    const std::string secret = "only its owner may change this\n";
    for (const Case& c : cases) {
        fs::remove_all(at("src/components/card"));
        fs::remove_all(at("elsewhere"));
        fs::remove(at("hop"));
        fs::remove(at("linked"));
        fs::remove(at("src/components/ui"));
        fs::remove(at("src/components/index.ts"));
        fs::remove(at("pnpm.log"));
        writeBytes(at("src/components/index.ts"), oldIndex);
        writeBytes(at("secret"), secret);
        ::chmod(at("secret").c_str(), 0600);
        fs::create_directory(at("elsewhere"));
        fs::create_directory(at("src/components/card"));
        for (const Link& link : c.links) {
            fs::remove(at(link.at));
            fs::create_symlink(link.target, at(link.at));
        }
        giveProjectToRunner();
        for (const Link& link : c.links) {
            const auto [user, group] = [&]() -> std::pair<uid_t, gid_t> {
                switch (link.owner) {
                case Owner::runner:
                    return {runnerUser(), runnerGroup()};
                case Owner::root:
                    return {0, 0};
                case Owner::stranger:
                    return {stranger, stranger};
                case Owner::strangerInRunnersGroup:
                    return {stranger, runnerGroup()};
                }
                return {0, 0};
            }();
            ASSERT_EQ(::lchown(at(link.at).c_str(), user, group), 0) << c.what;
        }
        const ChildRun result = runAsRunner({c.name, c.target});
        EXPECT_EQ(result.err, "") << c.what;
        if (c.error.empty()) {
            EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out;
            EXPECT_EQ(result.out, goodCommandsTranscript()) << c.what;
            EXPECT_NE(readBytes(at(c.written)), secret) << c.what << ": not written through";
            EXPECT_EQ(mainIndex(), exportOf("card") + oldIndex) << c.what;
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.what;
            EXPECT_EQ(result.out, c.error) << c.what;
            if (c.written == "secret") {
                EXPECT_EQ(readBytes(at(c.written)), secret) << c.what << ": written through";
            } else {
                EXPECT_FALSE(fs::exists(at(c.written))) << c.what << ": written through";
            }
        }
        for (const Link& link : c.links) {
            EXPECT_TRUE(fs::is_symlink(at(link.at))) << c.what << ": " << link.at;
        }
    }
}

// What the runner may write decides, as the system decides for them: root
// may write what its mode refuses, an ordinary user gets the system's
// "Permission denied" with nothing changed. An index that needs no write
// is only read.
TEST_P(ForEachRunner, PermissionsAreTheRunnersOwn) {
    const bool root = GetParam() == Runner::root;
    struct Case {
        std::string what;
        mode_t indexMode;
        mode_t directoryMode;
        bool hasTheLine;
        bool componentExists;
        std::string ordinaryUsersError; // empty: the run succeeds for them too
    };
    const std::string denied = ": Permission denied\n";
    const Case cases[] = {
        {"a read-only index", 0444, 0755, false, true,
         goodCommandsTranscript() + "Error updating main index: open src/components/index.ts" +
             denied},
        {"a read-only index that has the line", 0444, 0755, true, true, ""},
        {"a read-only target directory, the component there", 0644, 0555, false, true, ""},
        {"a read-only target directory, no component yet", 0644, 0555, false, false,
         "Error creating component: mkdir src/components/card" + denied},
    };
    for (const Case& c : cases) {
        ::chmod(at(targetDirectory).c_str(), 0755);
        fs::remove_all(at("src/components/card"));
        fs::remove(at("pnpm.log"));
        const std::string before = c.hasTheLine ? exportOf("card") + oldIndex : oldIndex;
        writeBytes(at("src/components/index.ts"), before);
        if (c.componentExists) {
            fs::create_directory(at("src/components/card"));
        }
        giveProjectToRunner();
        ::chmod(at("src/components/index.ts").c_str(), c.indexMode);
        ::chmod(at(targetDirectory).c_str(), c.directoryMode);
        const ChildRun result = runAsRunner({"card", targetDirectory});
        ::chmod(at(targetDirectory).c_str(), 0755);
        EXPECT_EQ(result.err, "") << c.what;
        if (root || c.ordinaryUsersError.empty()) {
            EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out;
            EXPECT_EQ(result.out, goodCommandsTranscript()) << c.what;
            EXPECT_EQ(mainIndex(), exportOf("card") + oldIndex) << c.what;
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.what;
            EXPECT_EQ(result.out, c.ordinaryUsersError) << c.what;
            EXPECT_EQ(mainIndex(), before) << c.what;
        }
    }
}

// A FIFO would block the read forever, a device feed it without end (or,
// replaced by a rename, stop being a device). Each is refused before it is
// read, and stays what it was.
TEST_F(MainIndexSafetyTest, AnIndexThatIsNoRegularFileIsRefusedAndKept) {
    Tmpfs disk;
    if (auto refused = disk.mount(at("src"), 64)) {
        GTEST_SKIP() << *refused; // mknod needs root as well
    }
    fs::create_directory(at(targetDirectory));
    struct Case {
        std::string what;
        mode_t type;
        bool throughSymlink;
    };
    const Case cases[] = {
        {"a FIFO", S_IFIFO, false},
        {"a symlink to a FIFO", S_IFIFO, true},
        {"a character device", S_IFCHR, false},
        {"a symlink to a character device", S_IFCHR, true},
    };
    const dev_t null = makedev(1, 3);
    for (const Case& c : cases) {
        fs::remove_all(at("src/components/card"));
        fs::remove(at("src/components/index.ts"));
        fs::remove(at("src/special"));
        const fs::path special =
            c.throughSymlink ? at("src/special") : at("src/components/index.ts");
        ASSERT_EQ(::mknod(special.c_str(), c.type | 0666, c.type == S_IFCHR ? null : 0), 0)
            << c.what << ": " << std::strerror(errno);
        if (c.throughSymlink) {
            fs::create_symlink("../special", at("src/components/index.ts"));
        }
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.out, goodCommandsTranscript() +
                                  "Error updating main index: read src/components/index.ts: Not a "
                                  "regular file\n")
            << c.what;
        struct stat status {};
        ASSERT_EQ(::lstat(special.c_str(), &status), 0) << c.what;
        EXPECT_EQ(status.st_mode & S_IFMT, c.type) << c.what;
        if (c.type == S_IFCHR) {
            EXPECT_EQ(status.st_rdev, null) << c.what;
        }
        EXPECT_EQ(fs::is_symlink(at("src/components/index.ts")), c.throughSymlink) << c.what;
    }
}

// In place, the new size is reserved first: a full disk fails there, while
// every old byte is still where it was.
TEST_F(MainIndexSafetyTest, ADiskFullWhenWritingInPlaceChangesNothing) {
    for (const std::size_t spare : {0U, 1U}) {
        Tmpfs disk;
        if (auto refused = disk.mount(at("src"), 16)) {
            GTEST_SKIP() << *refused;
        }
        fs::create_directory(at(targetDirectory));
        const fs::path index = at("src/components/index.ts");
        const std::string bytes =
            oldIndex + std::string(2 * disk.pageSize() - oldIndex.size(), '/');
        writeBytes(index, bytes);
        fs::create_hard_link(index, at("src/other-name.ts")); // written in place
        disk.leaveFreePages(4 + spare);                       // four for the component files
        const ChildRun result = run({"card", targetDirectory});
        if (spare == 0) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, goodCommandsTranscript() +
                                      "Error updating main index: write src/components/index.ts: "
                                      "No space left on device\n");
            EXPECT_TRUE(mainIndex() == bytes) << "the index changed";
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.out;
            EXPECT_TRUE(mainIndex() == exportOf("card") + bytes);
        }
        EXPECT_EQ(fs::file_size(index), mainIndex().size());
        EXPECT_EQ(entryNames(at(targetDirectory)), (std::vector<std::string>{"card", "index.ts"}));
    }
}

// Where the index is written in place (a second link keeps it so), for
// root and an ordinary user whose file it is.
class InPlaceTest : public ForEachRunnerOf<MainIndexSafetyTest> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting a tmpfs, setting capabilities and giving files to other "
                            "groups need root";
        }
        ForEachRunnerOf<MainIndexSafetyTest>::SetUp();
    }
    [[nodiscard]] bool asRoot() const { return GetParam() == Runner::root; }
};

// A write clears the set-ID bits (for a writer without CAP_FSETID) and the
// file capability (for any writer): given back after the content. What the
// run could not give back stops it before the first byte moves.
TEST_P(InPlaceTest, WhatTheWriteClearsIsGivenBack) {
    // vfs_cap_data, revision 2: CAP_NET_RAW (13) permitted.
    const std::string capability("\x00\x00\x00\x02\x00\x20\x00\x00"
                                 "\x00\x00\x00\x00\x00\x00\x00\x00"
                                 "\x00\x00\x00\x00",
                                 20);
    struct Case {
        std::string what;
        mode_t mode;
        bool othersGroup; // a group the ordinary user is not in
        bool withCapability;
        std::string refusedForTheOrdinaryUser; // empty: kept for both
    };
    const Case cases[] = {
        {"set-user-ID and set-group-ID", 06775, false, false, ""},
        {"set-group-ID alone", 02664, false, false, ""},
        {"set-group-ID of another group, writable by all", 02666, true, false,
         "Error updating main index: chmod src/components/index.ts: Operation not permitted\n"},
        {"a file capability", 0644, false, true,
         "Error updating main index: setxattr src/components/index.ts: Operation not "
         "permitted\n"},
    };
    const fs::path index = at("src/components/index.ts");
    for (const Case& c : cases) {
        fs::remove(index);
        fs::remove(at("second-name.ts"));
        writeBytes(index, oldIndex);
        fs::create_hard_link(index, at("second-name.ts"));
        // The project the runner's, the index then as the case has it; the
        // run is not to give the tree again.
        const unsigned owner = asRoot() ? 0 : nobody;
        const unsigned ownGroup = asRoot() ? 0 : nogroup;
        ::lchown(root_.path().c_str(), owner, ownGroup);
        for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
            ::lchown(entry.path().c_str(), owner, ownGroup);
        }
        ASSERT_EQ(::chown(index.c_str(), owner, c.othersGroup ? 12345 : ownGroup), 0);
        ASSERT_EQ(::chmod(index.c_str(), c.mode), 0);
        if (c.withCapability) {
            ASSERT_TRUE(setAttribute(index, "security.capability", capability)) << c.what;
        }
        if (options_.runAs) {
            options_.runAs->owns.clear();
        }
        const FileFacts before = FileFacts::of(index);
        const ChildRun result = run({"card", targetDirectory});
        const FileFacts after = FileFacts::of(index);
        const bool refused = !asRoot() && !c.refusedForTheOrdinaryUser.empty();
        if (refused) {
            EXPECT_EQ(result.exitCode, 1) << c.what;
            EXPECT_EQ(result.out, goodCommandsTranscript() + c.refusedForTheOrdinaryUser) << c.what;
            EXPECT_EQ(mainIndex(), oldIndex) << c.what;
        } else {
            EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out;
            EXPECT_EQ(mainIndex(), exportOf("card") + oldIndex) << c.what;
        }
        EXPECT_EQ(after.inode, before.inode) << c.what << ": written in place";
        EXPECT_EQ(after.mode, before.mode) << c.what;
        EXPECT_EQ(after.attributes, before.attributes) << c.what;
    }
}

// A sparse index (a line, a hole, a line) that the file system has no room
// to fill: the copy runs out, and so would the in-place write as the old
// bytes move over the hole; its whole new length is reserved first, so the
// run fails there with every byte where it was.
TEST_P(InPlaceTest, ASparseIndexWithoutRoomToFillItIsKept) {
    Tmpfs disk;
    if (auto refused = disk.mount(at("src"), 4096)) { // 16 MiB
        GTEST_SKIP() << *refused;
    }
    fs::create_directory(at(targetDirectory));
    const fs::path index = at("src/components/index.ts");
    const std::string lastLine = "export * from './last'\n";
    {
        writeBytes(index, oldIndex);
        const int file = ::open(index.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        const off_t end = static_cast<off_t>(oldIndex.size() + (std::size_t{48} << 20U));
        ASSERT_EQ(::pwrite(file, lastLine.data(), lastLine.size(), end),
                  static_cast<ssize_t>(lastLine.size()));
        ::close(file);
    }
    const auto size = fs::file_size(index);
    const std::string tail = [&] {
        std::string bytes(lastLine.size(), '\0');
        const int file = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
        static_cast<void>(
            ::pread(file, bytes.data(), bytes.size(), static_cast<off_t>(size - lastLine.size())));
        ::close(file);
        return bytes;
    }();
    ASSERT_EQ(tail, lastLine);
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(result.out, goodCommandsTranscript() +
                              "Error updating main index: write src/components/index.ts: No "
                              "space left on device\n");
    EXPECT_EQ(fs::file_size(index), size) << "the index changed its size";
    EXPECT_EQ(headOf(index, oldIndex.size()), oldIndex);
    std::string end(lastLine.size(), '\0');
    const int file = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
    static_cast<void>(
        ::pread(file, end.data(), end.size(), static_cast<off_t>(size - lastLine.size())));
    ::close(file);
    EXPECT_EQ(end, lastLine) << "the last line moved";
    EXPECT_EQ(entryNames(at(targetDirectory)), (std::vector<std::string>{"card", "index.ts"}));
}

INSTANTIATE_TEST_SUITE_P(Runners, InPlaceTest, eachRunner, runnerName);

class ReplacementTest : public ForEachRunnerOf<MainIndexSafetyTest> {};

// The rename is on the disk only once the directory is: its sync comes
// after the rename, before the run reports success. A directory the runner
// may not read (mode 0333) cannot be opened to be synced; its whole file
// system is, which root's run, which may read it, does not need.
TEST_P(ReplacementTest, TheDirectoryIsSyncedAfterTheRename) {
#ifndef __linux__
    GTEST_SKIP() << "the sync is seen at its system call through Linux's seccomp and ptrace";
#else
    if (auto unavailable = testing_support::failingSystemCallsUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    const bool root = GetParam() == Runner::root;
    struct Case {
        std::string what;
        fs::perms directoryMode;
        long sync;
    };
    const Case cases[] = {
        {"a directory the runner may read", fs::perms(0755), SYS_fsync},
        {"a directory the runner may not read", fs::perms(0333), root ? SYS_fsync : SYS_syncfs},
    };
    const fs::path directory = fs::canonical(at(targetDirectory));
    for (const Case& c : cases) {
        writeBytes(at("src/components/index.ts"), oldIndex);
        fs::permissions(directory, c.directoryMode);
        std::vector<std::string> indexAtSync;
        options_.actAtSystemCall = testing_support::ChildOptions::ActAtCall{
            c.sync, [&](int pid, const std::vector<std::uint64_t>& arguments) {
                const fs::path descriptor =
                    "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(arguments[0]);
                std::error_code error;
                if (c.sync == SYS_syncfs || fs::read_symlink(descriptor, error) == directory) {
                    indexAtSync.push_back(readBytes(directory / "index.ts"));
                }
            }};
        const ChildRun result = run({"card", targetDirectory});
        options_.actAtSystemCall.reset();
        fs::permissions(directory, fs::perms(0755));
        EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out;
        EXPECT_EQ(indexAtSync, std::vector<std::string>{exportOf("card") + oldIndex})
            << c.what << ": one sync of the directory, once the index is the new one";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Runners, ReplacementTest, eachRunner, runnerName);

// The kernel's limits, given to the run by the shell: an error each, and
// the index as it was.
TEST_F(MainIndexSafetyTest, ResourceLimitsAreErrorsThatKeepTheIndex) {
    // An empty error: the run succeeds.
    struct Case {
        std::string what;
        std::string limit;
        std::size_t indexBytes;
        bool hardLinked;
        std::string error;
    };
    const Case cases[] = {
        {"file size, renamed", "ulimit -f 512", 512 * 512, false,
         "write src/components/index.ts: File too large"},
        {"file size, in place", "ulimit -f 512", 512 * 512, true,
         "write src/components/index.ts: File too large"},
#ifndef __SANITIZE_ADDRESS__ // its shadow memory needs far more address space
        // An index larger than the address space: it is never all in memory.
        {"address space", "ulimit -v 98304", std::size_t{128} << 20U, false, ""},
#endif
    };
    for (const Case& c : cases) {
        // qemu-user maps the guest's memory itself: an address-space limit
        // would measure qemu, which fails at its start.
        if (c.limit.starts_with("ulimit -v") && testing_support::builtProgramsRunEmulated()) {
            continue;
        }
        fs::remove_all(at("src/components/card"));
        fs::remove(at("src/other-name.ts"));
        const fs::path index = at("src/components/index.ts");
        writeBytes(index, oldIndex);
        fs::resize_file(index, c.indexBytes); // a sparse tail: no disk needed
        if (c.hardLinked) {
            fs::create_hard_link(index, at("src/other-name.ts"));
        }
        const ChildRun result = testing_support::runChild(
            "/bin/sh", withProgram({"-c", c.limit + "; exec \"$0\" \"$@\""}), options_);
        const bool fails = !c.error.empty();
        EXPECT_EQ(result.exitCode, fails ? 1 : 0)
            << c.what << " (128 + a signal's number: ended by it)";
        EXPECT_EQ(result.out, goodCommandsTranscript() +
                                  (fails ? "Error updating main index: " + c.error + "\n" : ""))
            << c.what;
        const std::string head = fails ? oldIndex : cardExportLine + oldIndex;
        EXPECT_EQ(fs::file_size(index), c.indexBytes + head.size() - oldIndex.size()) << c.what;
        EXPECT_EQ(headOf(index, head.size()), head) << c.what;
        EXPECT_EQ(entryNames(at(targetDirectory)), (std::vector<std::string>{"card", "index.ts"}))
            << c.what;
    }
}

// The signal comes while the new index is being written, into a copy that
// has no name yet (or a named one, which the handler removes): nothing is
// left, and the run still ends by that signal.
TEST_F(MainIndexSafetyTest, AnInterruptedRunLeavesNothingBehind) {
    const fs::path index = at("src/components/index.ts");
    std::string bytes = oldIndex;
    bytes += std::string((std::size_t{16} << 20U) - bytes.size(), 'x');
    writeBytes(index, bytes);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        fs::remove_all(at("src/components/card"));
        StartedRun started(root_.path(), {"card", targetDirectory});
        bool signalled = false;
        while (!signalled && started.running()) {
            const std::vector<std::string> names = entryNames(at(targetDirectory));
            if (std::any_of(
                    names.begin(), names.end(),
                    [](const std::string& name) { return name.starts_with(".mkcomponent-"); }) ||
                testing_support::holdsUnnamedFileIn(started.pid(), at(targetDirectory))) {
                ::kill(started.pid(), signal);
                signalled = true;
            }
        }
        ASSERT_TRUE(signalled) << "the run ended before its temporary file was seen";
        const int status = started.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << ::strsignal(signal);
        EXPECT_EQ(entryNames(at(targetDirectory)), (std::vector<std::string>{"card", "index.ts"}))
            << ::strsignal(signal);
        EXPECT_TRUE(readBytes(index) == bytes) << ::strsignal(signal);
    }
}

#ifdef __linux__
// The inode flags of a file or directory (chattr's), or -1 with errno set.
int inodeFlagsOf(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool got = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return got ? flags : -1;
}

bool setInodeFlags(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return set;
}

// chattr's flags: those a user set on the index stay with it; an
// append-only directory, which would keep a temporary copy for ever, has
// the index written in place.
TEST_F(MainIndexSafetyTest, InodeFlagsAreKept) {
    const fs::path index = at("src/components/index.ts");
    auto flagsWork = [&index] {
        return inodeFlagsOf(index) >= 0 && setInodeFlags(index, inodeFlagsOf(index) | FS_NODUMP_FL);
    };
    testing_support::LoopExt4 disk; // where this file system has no flags
    if (!flagsWork()) {
        const std::string reason = std::strerror(errno);
        writeBytes(at("ext4.img"), "");
        if (auto refused = disk.mount(at("src"), at("ext4.img"))) {
            GTEST_SKIP() << "inode flags need ext4, XFS or btrfs (here: " << reason
                         << "), and no ext4 image can be mounted: " << *refused;
        }
        fs::create_directories(at(targetDirectory));
        writeBytes(index, oldIndex);
        if (!flagsWork()) {
            GTEST_SKIP() << "no inode flags even on ext4: " << std::strerror(errno);
        }
    }
    struct Case {
        std::string what;
        fs::path flagged;
        int flag;
        bool inPlace;
        bool copyRefusesFlags = false;
        bool optional = false;           // a flag not every file system of the test keeps
        bool componentExists = false;    // a directory no entry can be added to
        bool byNobodyUnreadable = false; // nobody's directory, mode 0333, and nobody's run
    };
    const Case cases[] = {
        {"chattr +d on the index", index, FS_NODUMP_FL, false},
        {"chattr +A on the index", index, FS_NOATIME_FL, false},
        {"chattr +S on the index", index, FS_SYNC_FL, false},
        {"chattr +dA on the index", index, FS_NODUMP_FL | FS_NOATIME_FL, false},
        {"chattr +s on the index", index, FS_SECRM_FL, false, false, true},
        {"chattr +u on the index", index, FS_UNRM_FL, false, false, true},
        {"chattr +j on the index", index, FS_JOURNAL_DATA_FL, false, false, true},
        {"chattr +t on the index", index, FS_NOTAIL_FL, false, false, true},
        {"chattr +d on the index, which the copy cannot take", index, FS_NODUMP_FL, true, true},
        {"chattr +a on the target directory", at(targetDirectory), FS_APPEND_FL, true},
        {"chattr +i on the target directory", at(targetDirectory), FS_IMMUTABLE_FL, true, false,
         false, true},
        {"chattr +a on a target directory its owner cannot read", at(targetDirectory), FS_APPEND_FL,
         true, false, false, false, true},
    };
    constexpr int setByCases = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_SECRM_FL |
                               FS_UNRM_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL;
    for (const Case& c : cases) {
        fs::remove_all(at("src/components/card"));
        if (c.componentExists) {
            fs::create_directory(at("src/components/card"));
        }
        writeBytes(index, oldIndex);
        ASSERT_TRUE(setInodeFlags(index, inodeFlagsOf(index) & ~setByCases));
        if (c.byNobodyUnreadable) {
            fs::permissions(root_.path(),
                            fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
            ASSERT_EQ(::chown(index.c_str(), testing_support::nobody, testing_support::nogroup), 0);
            ASSERT_EQ(::chown(at(targetDirectory).c_str(), testing_support::nobody,
                              testing_support::nogroup),
                      0);
            ::chmod(at(targetDirectory).c_str(), 0333);
        }
        const int before = inodeFlagsOf(c.flagged);
        if (!setInodeFlags(c.flagged, before | c.flag) ||
            (inodeFlagsOf(c.flagged) & c.flag) != c.flag) {
            if (c.optional) {
                continue; // this file system does not keep it
            }
            GTEST_SKIP() << c.what << ": " << std::strerror(errno)
                         << " (append-only and immutable need root)";
        }
        const ino_t inode = FileFacts::of(index).inode;
        if (c.copyRefusesFlags) {
            if (auto unavailable = testing_support::failingSystemCallsUnavailable()) {
                setInodeFlags(c.flagged, before);
                continue; // the other cases still hold
            }
            options_.failingIoctls[FS_IOC_SETFLAGS] = EPERM;
        }
        const ChildRun result =
            c.byNobodyUnreadable
                ? testing_support::runChild(
                      "/usr/bin/setpriv",
                      withProgram({"--reuid=" + std::to_string(testing_support::nobody),
                                   "--regid=" + std::to_string(testing_support::nogroup),
                                   "--clear-groups"}),
                      options_)
                : run({"card", targetDirectory});
        ::chmod(at(targetDirectory).c_str(), 0755);
        options_.failingIoctls.clear();
        const int after = inodeFlagsOf(c.flagged);
        setInodeFlags(c.flagged, before); // an append-only directory would outlive the test
        EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out;
        EXPECT_EQ(mainIndex(), exportOf("card") + oldIndex) << c.what;
        EXPECT_EQ(after & c.flag, c.flag) << c.what;
        EXPECT_EQ(FileFacts::of(index).inode == inode, c.inPlace) << c.what;
        EXPECT_EQ(entryNames(at(targetDirectory)), (std::vector<std::string>{"card", "index.ts"}))
            << c.what;
    }
}

// The system calls of a replacement, failed one kind at a time: a copy
// that no quota, room or directory allows gives way to the in-place write,
// any other failure to create it is an error; a sync fails the run with
// the index's name, wherever the new bytes were going
// (the in-place write is synced too); a rename the directory refuses gives
// way to the in-place write; any other rename failure, and a copy that
// cannot be removed, is an error that names its operation and path. The
// index keeps its bytes whenever the run fails before writing it.
TEST_F(MainIndexSafetyTest, FailingSystemCallsOfAReplacement) {
    if (auto unavailable = testing_support::failingSystemCallsUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    auto failing = [](std::initializer_list<long> calls, int error) {
        std::map<long, int> failures;
        for (const long call : calls) {
            failures[call] = error;
        }
        return failures;
    };
    const std::initializer_list<long> syncs = {SYS_fsync, SYS_fdatasync};
    const std::initializer_list<long> renames = {
#ifdef SYS_rename
        SYS_rename,
#endif
        SYS_renameat, SYS_renameat2};
    std::map<long, int> renameAndRemoveRefused = failing(renames, EPERM);
#ifdef SYS_unlink
    renameAndRemoveRefused[SYS_unlink] = EPERM;
#endif
    renameAndRemoveRefused[SYS_unlinkat] = EPERM;
    struct Case {
        std::string what;
        std::map<long, int> failures;
        bool hardLinked;   // written in place
        std::string error; // its start, with the reason after the last ": "
        std::string reason;
        bool indexWritten;
        std::optional<int> creationFails = std::nullopt; // the copy's creation, with this
    };
    const Case cases[] = {
        {"the copy's sync fails", failing(syncs, EIO), false, "write src/components/index.ts",
         "Input/output error", false},
        {"the quota refuses the copy", {}, false, "", "", true, EDQUOT},
        {"the directory refuses the copy", {}, false, "", "", true, EPERM},
        {"no room for the copy", {}, false, "", "", true, ENOSPC},
        {"the copy cannot be created",
         {},
         false,
         "open src/components/",
         "Input/output error",
         false,
         EIO},
        {"the copy's write fails", failing({SYS_pwritev, SYS_pwrite64}, EIO), false,
         "write src/components/index.ts", "Input/output error", false},
        {"the in-place write's sync fails", failing(syncs, EIO), true,
         "write src/components/index.ts", "Input/output error", true},
        {"the rename is refused", failing(renames, EPERM), false, "", "", true},
        {"the rename fails", failing(renames, EIO), false, "rename src/components/index.ts",
         "Input/output error", false},
        {"the rename is refused and the copy cannot be removed", renameAndRemoveRefused, false,
         "remove src/components/.mkcomponent-", "Operation not permitted", false},
    };
    const fs::path index = at("src/components/index.ts");
    for (const Case& c : cases) {
        fs::remove_all(at("src/components/card"));
        fs::remove(at("src/other-name.ts"));
        writeBytes(index, oldIndex);
        if (c.hardLinked) {
            fs::create_hard_link(index, at("src/other-name.ts"));
        }
        const ino_t inode = FileFacts::of(index).inode;
        options_.failingSystemCalls = c.failures;
        options_.failingExclusiveCreation = c.creationFails;
        const ChildRun result = run({"card", targetDirectory});
        options_.failingSystemCalls.clear();
        options_.failingExclusiveCreation.reset();
        if (c.error.empty()) {
            EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out;
            EXPECT_EQ(result.out, goodCommandsTranscript()) << c.what;
            EXPECT_EQ(FileFacts::of(index).inode, inode) << c.what << ": written in place";
        } else {
            const std::string start = goodCommandsTranscript() + "Error updating main index: ";
            EXPECT_EQ(result.exitCode, 1) << c.what;
            EXPECT_TRUE(result.out.starts_with(start + c.error) &&
                        result.out.ends_with(": " + c.reason + "\n"))
                << c.what << ": " << result.out;
        }
        EXPECT_EQ(mainIndex(), c.indexWritten ? exportOf("card") + oldIndex : oldIndex) << c.what;
        std::vector<std::string> entries = entryNames(at(targetDirectory));
        if (c.error.starts_with("remove ")) {
            // Left behind, and named: the one entry more, which the message shows.
            ASSERT_EQ(entries.size(), 3U) << c.what;
            const std::string leftOver = entries.front();
            EXPECT_TRUE(result.out.find("src/components/" + leftOver + ": ") != std::string::npos)
                << c.what << ": " << result.out;
            fs::remove(at(targetDirectory) / leftOver);
            entries.erase(entries.begin());
        }
        EXPECT_EQ(entries, (std::vector<std::string>{"card", "index.ts"})) << c.what;
    }
}

// A failure of the copy, which is written while the index is searched,
// is the run's only once the search has found no line: where the line
// turns up in a later chunk, the copy was not needed, and the run goes on
// with the index as it was.
TEST_F(MainIndexSafetyTest, ACopyThatFailedBeforeTheLineTurnedUpIsNoError) {
    if (auto unavailable = testing_support::failingSystemCallsUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    struct Case {
        std::string what;
        std::map<long, int> failures;
        std::optional<int> creationFails;
    };
    const Case cases[] = {
        {"its creation", {}, EIO},
        {"its writes", {{SYS_pwritev, EIO}, {SYS_pwrite64, EIO}}, std::nullopt},
        {"its writes, for want of room",
         {{SYS_pwritev, ENOSPC}, {SYS_pwrite64, ENOSPC}},
         std::nullopt},
    };
    const std::string index = largeIndexWithTheLineAt(256 * 1024 + 1);
    for (const Case& c : cases) {
        fs::remove_all(at("src/components/card"));
        writeBytes(at("src/components/index.ts"), index);
        options_.failingSystemCalls = c.failures;
        options_.failingExclusiveCreation = c.creationFails;
        const ChildRun result = run({"card", targetDirectory});
        options_.failingSystemCalls.clear();
        options_.failingExclusiveCreation.reset();
        EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out;
        EXPECT_EQ(result.out, goodCommandsTranscript()) << c.what;
        EXPECT_TRUE(mainIndex() == index) << c.what << ": the index changed";
        EXPECT_EQ(entryNames(at(targetDirectory)), (std::vector<std::string>{"card", "index.ts"}))
            << c.what;
    }
}

// Two file systems number their files alike: a component file on another
// one that has the main index's number is another file, and is written.
TEST_F(MainIndexSafetyTest, AComponentFileWithTheIndexsNumberOnAnotherFileSystemIsWritten) {
    Tmpfs indexDisk;
    if (auto refused = indexDisk.mount(at("src"), 64)) {
        GTEST_SKIP() << *refused;
    }
    fs::create_directory(at(targetDirectory));
    writeBytes(at("src/components/index.ts"), oldIndex);
    fs::create_directory(at("src/components/card"));
    Tmpfs componentDisk;
    if (auto refused = componentDisk.mount(at("src/components/card"), 64)) {
        GTEST_SKIP() << *refused;
    }
    const ino_t number = FileFacts::of(at("src/components/index.ts")).inode;
    for (int filler = 0; filler < 100 && !fs::exists(at("src/components/card/index.ts"));
         ++filler) {
        const fs::path probe = at("src/components/card/probe" + std::to_string(filler));
        writeBytes(probe, "");
        if (FileFacts::of(probe).inode == number) {
            fs::rename(probe, at("src/components/card/index.ts"));
        }
    }
    if (!fs::exists(at("src/components/card/index.ts"))) {
        GTEST_SKIP() << "this tmpfs numbers its files from a counter shared by every mount";
    }
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out, goodCommandsTranscript());
    EXPECT_EQ(readBytes(at("src/components/card/index.ts")), "export * from './card'");
    EXPECT_EQ(mainIndex(), exportOf("card") + oldIndex);
}

// A bind-mounted index cannot be renamed over (EBUSY): it is written in
// place instead.
TEST_F(MainIndexSafetyTest, ABindMountedIndexIsWrittenInPlace) {
    Tmpfs disk;
    if (auto refused = disk.mount(at("src"), 64)) {
        GTEST_SKIP() << *refused;
    }
    fs::create_directory(at(targetDirectory));
    writeBytes(at("src/components/index.ts"), "");
    writeBytes(at("real-index.ts"), oldIndex);
    ASSERT_EQ(::mount(at("real-index.ts").c_str(), at("src/components/index.ts").c_str(), nullptr,
                      MS_BIND, nullptr),
              0)
        << std::strerror(errno);
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(readBytes(at("real-index.ts")), exportOf("card") + oldIndex);
    EXPECT_EQ(entryNames(at(targetDirectory)), (std::vector<std::string>{"card", "index.ts"}));
    ::umount2(at("src/components/index.ts").c_str(), MNT_DETACH);
}

// Another user who may rename entries in the target directory swaps the
// index with their link to a file only root may read, just as root's run
// opens it (after any look at what the name is). The run never reads
// through that link: the file's bytes reach no file of the directory, and
// no copy is left.
TEST_F(MainIndexSafetyTest, AnIndexSwappedForAnotherUsersLinkIsNeverReadThrough) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting another user's link in root's run needs root";
    }
    if (auto unavailable = testing_support::failingSystemCallsUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    const std::string secret = "only root may read this\n";
    writeBytes(at("secret"), secret);
    ::chmod(at("secret").c_str(), 0600);
    const fs::path directory = at(targetDirectory);
    ASSERT_EQ(::chown(directory.c_str(), nobody, nogroup), 0);
    ASSERT_EQ(::chown(at("src/components/index.ts").c_str(), nobody, nogroup), 0);
    fs::create_symlink("../../secret", directory / "decoy");
    ASSERT_EQ(::lchown((directory / "decoy").c_str(), nobody, nogroup), 0);
    bool swapped = false;
    options_.actAtSystemCall = testing_support::ChildOptions::ActAtCall{
        SYS_openat, [&](int pid, const std::vector<std::uint64_t>& arguments) {
            const std::string path = testing_support::stringInChild(pid, arguments[1]);
            // The component's own index.ts is created, the main index only opened.
            const bool mainIndexOpen = (path == "index.ts" || path.ends_with("/index.ts")) &&
                                       (arguments[2] & O_CREAT) == 0;
            if (!swapped && mainIndexOpen) {
                swapped = ::syscall(SYS_renameat2, AT_FDCWD, (directory / "index.ts").c_str(),
                                    AT_FDCWD, (directory / "decoy").c_str(), RENAME_EXCHANGE) == 0;
            }
        }};
    const ChildRun result = run({"card", targetDirectory});
    options_.actAtSystemCall.reset();
    ASSERT_TRUE(swapped) << "the main index was never opened";
    EXPECT_EQ(readBytes(at("secret")), secret);
    for (const std::string& name : entryNames(directory)) {
        EXPECT_FALSE(name.starts_with(".mkcomponent-")) << name << " left behind";
        const fs::path entry = directory / name;
        if (fs::is_regular_file(fs::symlink_status(entry))) {
            EXPECT_EQ(readBytes(entry).find(secret), std::string::npos)
                << name << " holds the root-only file's bytes: " << result.out;
        }
    }
}

#endif // __linux__

#endif

} // namespace
} // namespace cli
