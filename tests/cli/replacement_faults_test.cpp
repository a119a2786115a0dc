// The main index's replacement where only some file systems, kernels or
// moments take a path of their own: no unnamed files, a link from a
// descriptor refused, a file planted at the copy's name, a FIFO swapped in,
// identities that keep changing, and a signal at the exact system call
// where a window would be. Each is made on demand by failing one kind of
// system call or acting at one (seccomp and ptrace), so each case is the
// same on any Linux machine; each verdict is a state of the directory, the
// index or the run.
#ifdef __linux__

#include "cli_fixture.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace cli {
namespace {

using testing_support::ChildOptions;
using testing_support::entryNames;

const std::vector<std::string> onlyComponentAndIndex{"card", "index.ts"};

std::string textOf(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ReplacementFaultScene : public CliTest {
  protected:
    void SetUp() override {
        if (auto unavailable = testing_support::failingSystemCallsUnavailable()) {
            GTEST_SKIP() << *unavailable;
        }
    }

    [[nodiscard]] fs::path index() const { return at("src/components/index.ts"); }
    [[nodiscard]] ino_t indexInode() const {
        struct stat status {};
        return ::stat(index().c_str(), &status) == 0 ? status.st_ino : 0;
    }
    void resetProject() {
        fs::remove_all(at("src/components/card"));
        fs::remove(at("pnpm.log"));
        fs::remove(at("ended"));
        for (const std::string& name : entryNames(at(targetDirectory))) {
            if (name != "index.ts") {
                fs::remove_all(at(targetDirectory) / name);
            }
        }
        writeBytes(index(), mainIndexText);
    }
};

// Each case holds whoever runs: root, and an ordinary user, whose
// replacement goes the same way through a copy and a rename.
class ReplacementFaultTest : public ForEachRunnerOf<ReplacementFaultScene> {};

// One way of making or naming the copy is refused, as a file system or a
// kernel refuses it, while the next way works: the index is still replaced
// by a copy (a new file, not written in place), and nothing is left.
TEST_P(ReplacementFaultTest, TheIndexIsReplacedWhereOneWayOfMakingTheCopyIsRefused) {
    struct Case {
        const char* what;
        std::optional<int> unnamedCreation;
        std::optional<int> linkFromDescriptor;
    };
    const Case cases[] = {
        // vfat, NFSv3, some FUSE file systems: a named copy instead.
        {"no unnamed files", EOPNOTSUPP, std::nullopt},
        // Before Linux 6.10, a run without CAP_DAC_READ_SEARCH: the link
        // through /proc/self/fd instead.
        {"no link from the descriptor", std::nullopt, ENOENT},
        {"no link from the descriptor, as a privilege", std::nullopt, EPERM},
    };
    for (const Case& c : cases) {
        resetProject();
        const ino_t before = indexInode();
        options_.failingUnnamedCreation = c.unnamedCreation;
        options_.failingLinksFromDescriptor = c.linkFromDescriptor;
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.out;
        EXPECT_EQ(result.out, goodCommandsTranscript()) << c.what;
        EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText) << c.what;
        EXPECT_NE(indexInode(), before) << c.what << ": written in place, not replaced";
        EXPECT_EQ(entryNames(at(targetDirectory)), onlyComponentAndIndex) << c.what;
    }
}

// Where no unnamed copy can be had, another process makes a file at the
// named copy's name just as the run creates it: the run never opens that
// file, which keeps its bytes, and replaces the index through a copy of a
// fresh name.
TEST_P(ReplacementFaultTest, AFilePlantedAtTheNamedCopysNameIsNeverWritten) {
    const fs::path directory = at(targetDirectory);
    const std::string planted = "planted by another process\n";
    std::string plantedName;
    options_.failingUnnamedCreation = EOPNOTSUPP;
    options_.actAtSystemCall = ChildOptions::ActAtCall{
        SYS_openat, [&](int pid, const std::vector<std::uint64_t>& arguments) {
            const std::string name = testing_support::stringInChild(pid, arguments[1]);
            if (!plantedName.empty() || !name.starts_with(".mkcomponent-") ||
                (arguments[2] & O_CREAT) == 0) {
                return;
            }
            plantedName = name;
            writeBytes(directory / name, planted);
            // The run's user's own file, which an open without O_EXCL
            // could take.
            struct stat owner {};
            ::stat(directory.c_str(), &owner);
            ::chown((directory / name).c_str(), owner.st_uid, owner.st_gid);
        }};
    // The traced opens fail in pnpm, which has no tracer: pnpm's part of
    // the output is not looked at.
    const ChildRun result = run({"card", targetDirectory});
    ASSERT_FALSE(plantedName.empty()) << "no named copy was made: " << result.out;
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.find("Error updating main index"), std::string::npos) << result.out;
    EXPECT_EQ(readBytes(directory / plantedName), planted);
    EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
    EXPECT_EQ(entryNames(directory), (std::vector<std::string>{plantedName, "card", "index.ts"}));
}

// A signal at the very call that gives the unnamed copy its name (the link
// from the descriptor, or the one through /proc/self/fd after it was
// refused, which alone reaches the tracer): the run ends by it, and no
// copy is left beside the index, which is the new one, since the name and
// the rename come in one hold.
TEST_P(ReplacementFaultTest, ASignalAsTheCopyIsNamedLeavesNoCopy) {
    struct Case {
        const char* what;
        std::optional<int> linkFromDescriptor;
    };
    const Case cases[] = {
        {"the link from the descriptor", std::nullopt},
        {"the link through /proc/self/fd", ENOENT},
    };
    for (const Case& c : cases) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            resetProject();
            const std::string context = std::string(c.what) + ", signal " + std::to_string(signal);
            options_.failingLinksFromDescriptor = c.linkFromDescriptor;
            options_.signalAtSystemCall = ChildOptions::SignalAtCall{SYS_linkat, signal};
            const ChildRun result = run({"card", targetDirectory});
            ASSERT_EQ(result.signalledAtCall, SYS_linkat) << context << ": never named";
            EXPECT_EQ(result.endingSignal, signal)
                << context << ", exit code " << result.exitCode << ": " << result.out;
            EXPECT_EQ(entryNames(at(targetDirectory)), onlyComponentAndIndex) << context;
            EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText) << context;
        }
    }
}

// A signal at each system call from the one that makes pnpm's process up
// to the first after its group is recorded (pidfd_open): pnpm, which waits
// to begin until the run waits for it, is ended by it and never finishes
// its script, and the run ends by the signal. One dropped in that window
// would let the script run to its end first.
TEST_P(ReplacementFaultTest, ASignalWhilePnpmsGroupIsRecordedEndsPnpm) {
    options_.ignoredSignals = std::vector<int>{};
    options_.environment["FAKE_PNPM_AWAIT_PARENT_WAIT"] = "1";
    options_.environment["FAKE_PNPM_END_LOG"] = at("ended").string();
    long spawnCall = -1;
    for (const long call : {static_cast<long>(SYS_clone3), static_cast<long>(SYS_clone)}) {
        resetProject();
        options_.signalAtSystemCall = ChildOptions::SignalAtCall{call, SIGTERM};
        if (run({"card", targetDirectory}).signalledAtCall == call) {
            spawnCall = call;
            break;
        }
    }
    ASSERT_NE(spawnCall, -1) << "pnpm's start made no clone3 or clone";
    bool groupRecorded = false;
    for (int later = 0; later < 100 && !groupRecorded; ++later) {
        resetProject();
        options_.signalAtSystemCall = ChildOptions::SignalAtCall{spawnCall, SIGTERM, 1, later};
        const ChildRun result = run({"card", targetDirectory});
        const std::string context = "the " + std::to_string(later) +
                                    "th call after the spawn, call " +
                                    std::to_string(result.signalledAtCall);
        groupRecorded = result.signalledAtCall == SYS_pidfd_open;
        EXPECT_EQ(result.endingSignal, SIGTERM) << context << ", exit code " << result.exitCode;
        EXPECT_FALSE(fs::exists(at("ended")))
            << context << ": pnpm finished " << textOf(at("ended").string());
        EXPECT_EQ(result.out, "") << context;
        EXPECT_EQ(mainIndex(), mainIndexText) << context;
    }
    EXPECT_TRUE(groupRecorded) << "pidfd_open was never reached";
}

// A file system whose files' identities change from one look to the next:
// at each lock, the name is given to another file while the opened one
// keeps a name elsewhere. The run gives up after a few rounds, not after
// every turn a queue of runs could take, and the index is as it was.
TEST_P(ReplacementFaultTest, AnIndexWhoseIdentityKeepsChangingIsGivenUpSoon) {
    const fs::path directory = at(targetDirectory);
    int rounds = 0;
    options_.actAtSystemCall =
        ChildOptions::ActAtCall{SYS_flock, [&](int, const std::vector<std::uint64_t>&) {
                                    const fs::path kept = at("kept-" + std::to_string(rounds++));
                                    fs::create_hard_link(directory / "index.ts", kept);
                                    writeBytes(directory / "next", mainIndexText);
                                    fs::rename(directory / "next", directory / "index.ts");
                                }};
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_TRUE(result.out.ends_with(
        "Error updating main index: lock src/components/index.ts: the file kept changing while "
        "the run waited for its lock\n"))
        << result.out;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_LT(rounds, 10) << "rounds before the run gave up";
    EXPECT_EQ(mainIndex(), mainIndexText);
}

// A file capability (cap_net_bind_service+ep, which root sets as the run
// locks the index, after the project was given to its runner). Root's run
// gives it to the copy. An ordinary user's can give it neither to a copy
// nor back to the index after an in-place write (where the kernel clears
// it, as it does at any write by anyone): it refuses before writing, and
// the index keeps its capability.
TEST_P(ReplacementFaultTest, AFileCapabilityTheRunCannotKeepIsNeverLost) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "setting a file capability needs root";
    }
    const std::array<std::uint32_t, 5> capability{0x02000001U, 1U << 10U, 0, 0, 0};
    const std::string value(reinterpret_cast<const char*>(capability.data()), sizeof capability);
    bool set = false;
    const ino_t before = indexInode();
    options_.actAtSystemCall =
        ChildOptions::ActAtCall{SYS_flock, [&](int, const std::vector<std::uint64_t>&) {
                                    set = set || ::setxattr(index().c_str(), "security.capability",
                                                            value.data(), value.size(), 0) == 0;
                                }};
    const ChildRun result = run({"card", targetDirectory});
    ASSERT_TRUE(set) << "the capability could not be set here";
    if (GetParam() == Runner::ordinaryUser) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, goodCommandsTranscript() +
                                  "Error updating main index: setxattr src/components/index.ts: "
                                  "Operation not permitted\n");
        EXPECT_EQ(mainIndex(), mainIndexText);
        EXPECT_EQ(indexInode(), before) << "replaced by a copy without the capability";
    } else {
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
    }
    std::string now(64, '\0');
    const ssize_t size = ::getxattr(index().c_str(), "security.capability", now.data(), now.size());
    now.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    EXPECT_TRUE(now == value) << "the capability was dropped";
}

INSTANTIATE_TEST_SUITE_P(Runners, ReplacementFaultTest, eachRunner, runnerName);

// Root's copy takes the index's capability with its attributes, loses it
// at the first write of the content (as any file does), and is given it
// again after; that second set refused (here the value the run passes is
// spoilt as the call is made, so that the kernel rejects it): the copy,
// which now lacks the capability, is dropped, and the index is written in
// place, keeping its capability.
TEST_F(ReplacementFaultScene, ACapabilityTheCopyCannotBeGivenAgainSendsTheWriteInPlace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "setting a file capability needs root";
    }
    const std::array<std::uint32_t, 5> capability{0x02000001U, 1U << 10U, 0, 0, 0};
    const std::string value(reinterpret_cast<const char*>(capability.data()), sizeof capability);
    ASSERT_EQ(::setxattr(index().c_str(), "security.capability", value.data(), value.size(), 0), 0)
        << "the capability could not be set here";
    const ino_t before = indexInode();
    int capabilitySets = 0;
    options_.actAtSystemCall = ChildOptions::ActAtCall{
        SYS_fsetxattr, [&](int pid, const std::vector<std::uint64_t>& arguments) {
            if (testing_support::stringInChild(pid, arguments[1]) != "security.capability" ||
                ++capabilitySets != 2) {
                return;
            }
            // A revision no kernel knows: EINVAL.
            std::fstream memory("/proc/" + std::to_string(pid) + "/mem",
                                std::ios::in | std::ios::out | std::ios::binary);
            memory.seekp(static_cast<std::streamoff>(arguments[2]));
            const std::uint32_t unknownRevision = 0xff000000U;
            memory.write(reinterpret_cast<const char*>(&unknownRevision), sizeof unknownRevision);
        }};
    const ChildRun result = run({"card", targetDirectory});
    ASSERT_GE(capabilitySets, 2) << "the copy was never given the capability again";
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out, goodCommandsTranscript());
    EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
    EXPECT_EQ(indexInode(), before) << "replaced by a copy without the capability";
    EXPECT_EQ(entryNames(at(targetDirectory)), onlyComponentAndIndex);
    std::string now(64, '\0');
    const ssize_t size = ::getxattr(index().c_str(), "security.capability", now.data(), now.size());
    now.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    EXPECT_TRUE(now == value) << "the capability was dropped";
}

// An index the run may only read (an ordinary user's, mode 0444) is swapped
// for a FIFO between the look at its status and its open for reading: the
// open does not wait for a writer, and the run ends at once, refusing it.
TEST_F(ReplacementFaultScene, AFifoSwappedInAtTheReadOnlyOpenIsRefusedAtOnce) {
    if (auto why = runAs(Runner::ordinaryUser, root_.path(), options_)) {
        GTEST_SKIP() << *why;
    }
    const fs::path directory = at(targetDirectory);
    ::chmod(index().c_str(), 0444);
    std::atomic<int> runPid{0};
    options_.actAtSystemCall = ChildOptions::ActAtCall{
        SYS_openat, [&](int pid, const std::vector<std::uint64_t>& arguments) {
            const auto flags = static_cast<int>(arguments[2]);
            const bool readOnlyOpenOfTheIndex =
                testing_support::stringInChild(pid, arguments[1]) == "index.ts" &&
                (flags & O_ACCMODE) == O_RDONLY && (flags & (O_CREAT | O_PATH | O_DIRECTORY)) == 0;
            if (runPid.load() == 0 && readOnlyOpenOfTheIndex) {
                ::mkfifo((directory / "fifo").c_str(), 0644);
                fs::rename(directory / "fifo", directory / "index.ts");
                runPid.store(pid);
            }
        }};
    // A run that waits in that open is seen there and let go by a writer,
    // so that a failing test still ends.
    std::atomic<bool> done{false};
    std::atomic<bool> heldByTheOpen{false};
    std::thread watcher([&] {
        while (!done.load()) {
            const int pid = runPid.load();
            const std::string call =
                pid != 0 ? textOf("/proc/" + std::to_string(pid) + "/syscall") : "";
            if (call.starts_with(std::to_string(SYS_openat) + " ")) {
                const std::string stat = textOf("/proc/" + std::to_string(pid) + "/stat");
                const std::size_t end = stat.rfind(')');
                if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S') {
                    heldByTheOpen.store(true);
                    const int writer =
                        ::open((directory / "index.ts").c_str(), O_WRONLY | O_NONBLOCK);
                    if (writer >= 0) {
                        ::close(writer);
                    }
                }
            }
            ::usleep(1000);
        }
    });
    const ChildRun result = run({"card", targetDirectory});
    done.store(true);
    watcher.join();
    ASSERT_NE(runPid.load(), 0) << "the index was never opened for reading: " << result.out;
    EXPECT_FALSE(heldByTheOpen.load()) << "the open waited for a writer";
    EXPECT_TRUE(result.out.ends_with(": Not a regular file\n")) << result.out;
    EXPECT_EQ(result.exitCode, 1);
}

} // namespace
} // namespace cli

#endif
