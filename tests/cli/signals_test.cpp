// What an ending signal does to a run in each of its phases: while pnpm
// runs, while the main index waits for its lock, while its temporary file
// exists, and while it is rewritten in place; and that a signal ignored at
// start stays ignored. Each signal is sent when the run is seen in that
// phase (a file, a size, a lock, a process state), never after a delay.
#include "cli_fixture.hpp"

#ifndef _WIN32
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#endif

namespace cli {
namespace {

#ifndef _WIN32
// Every ending signal a run can be sent here. qemu-user takes real-time
// signals for itself (63 and 64 never reach a guest, 34 and 35 not from
// one guest to another), so an emulated run is sent none of them; the
// native run sends them all.
std::vector<int> endingSignals() {
    std::vector<int> signals = testing_support::endingSignals();
#ifdef SIGRTMIN
    if (testing_support::builtProgramsRunEmulated()) {
        std::erase_if(signals, [](int signal) { return signal >= SIGRTMIN; });
    }
#endif
    return signals;
}

// Where each case writes a large index: every ending signal but the
// real-time ones between the first and the last sent, which the same mask
// holds.
std::vector<int> endingSignalsOnce() {
    std::vector<int> signals = endingSignals();
#ifdef SIGRTMIN
    const auto realTime =
        std::ranges::find_if(signals, [](int signal) { return signal >= SIGRTMIN; });
    if (realTime != signals.end() && signals.end() - realTime > 2) {
        signals.erase(realTime + 1, signals.end() - 1);
    }
#endif
    return signals;
}

std::string textOf(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The state letter of /proc/<pid>/stat ('\0' once the process is gone).
char stateOf(long pid) {
    const std::string stat = textOf("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '\0';
}

bool endedOrEnding(long pid) {
    return !testing_support::runsOn(pid);
}

// Waits for a state of the run. The bound only ends the wait of a test
// that is failing anyway: a correct run reaches each state at once.
bool reaches(const std::function<bool()>& state) {
    for (int tries = 0; tries < 20000; ++tries) {
        if (state()) {
            return true;
        }
        ::usleep(1000);
    }
    return false;
}

// /proc/locks lists a blocked request with "->" before it.
bool waitsForALock(long pid) {
    std::istringstream locks(textOf("/proc/locks"));
    const std::string owner = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(owner) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<long> pidsIn(const fs::path& file) {
    std::vector<long> pids;
    std::istringstream lines(fs::exists(file) ? readBytes(file) : "");
    for (long pid = 0; lines >> pid;) {
        pids.push_back(pid);
    }
    return pids;
}

// An index large enough that writing it takes a while: a signal sent once
// the write is seen to begin arrives during it.
std::string largeIndex() {
    std::string text;
    // About 20 MB; a tenth under an emulator, which is that much slower.
    const std::size_t lines = testing_support::builtProgramsRunEmulated() ? 60000 : 600000;
    text.reserve(lines * 32);
    for (std::size_t line = 0; line < lines; ++line) {
        text += "export * from './component" + std::to_string(line) + "'\n";
    }
    return text;
}

class SignalScene : public CliTest {
  protected:
    SignalScene() {
        options_.environment["FAKE_PNPM_PID_FILE"] = pidFile().string();
        options_.ignoredSignals = std::vector<int>{};
    }
    ~SignalScene() override {
        for (const long pid : pidsIn(pidFile())) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    SignalScene(const SignalScene&) = delete;
    SignalScene& operator=(const SignalScene&) = delete;

    void SetUp() override {
        if (!fs::exists("/proc/self/stat")) {
            GTEST_SKIP() << "the run's states are read from Linux's /proc";
        }
    }

    // As CliTest::run, but qemu-user reports on standard error a guest that
    // a signal ended with a core dump (SIGQUIT): only that line is let pass.
    ChildRun run(const std::vector<std::string>& arguments) {
        ChildRun result = testing_support::runBuiltProgram(MKCOMPONENT_PATH, arguments, options_);
        const bool emulatorsNote = testing_support::builtProgramsRunEmulated() &&
                                   result.err.starts_with("qemu: uncaught target signal");
        EXPECT_TRUE(result.err.empty() || emulatorsNote) << result.err;
        return result;
    }

    [[nodiscard]] fs::path pidFile() const { return at("pids"); }
    [[nodiscard]] fs::path index() const { return at("src/components/index.ts"); }
    // Whether the run is writing the main index's copy: one without a name
    // that it holds open, or a named one.
    [[nodiscard]] bool writesTheCopy(int pid) const {
        return !leftovers().empty() ||
               testing_support::holdsUnnamedFileIn(pid, at(targetDirectory));
    }
    // What the components directory holds besides the component and the
    // index: a temporary file left behind.
    [[nodiscard]] std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(at(targetDirectory))) {
            const std::string name = entry.path().filename().string();
            if (name != "card" && name != "index.ts") {
                names.push_back(name);
            }
        }
        return names;
    }
    void resetProject() {
        fs::remove_all(at("src/components/card"));
        fs::remove(pidFile());
        fs::remove(at("pnpm.log"));
        fs::remove(at("signals"));
        writeBytes(index(), mainIndexText);
    }
};

// Each promise holds whoever runs: root, and an ordinary user.
class SignalTest : public ForEachRunnerOf<SignalScene> {};

// pnpm runs a foreground child, then the run is signalled. The signal
// reaches pnpm and its child (one group), each of which logs it, what is
// left of the group is ended (a child that outlasts the signal too), and
// the run ends by the same signal.
TEST_P(SignalTest, AnEndingSignalWhilePnpmRunsEndsItsWholeTreeAndThenTheRun) {
    struct Case {
        int signal;
        bool childStays;
    };
    std::vector<Case> cases{{SIGTERM, true}};
    for (const int signal : endingSignals()) {
        cases.push_back({signal, false});
    }
    options_.environment["FAKE_PNPM_FOREGROUND_CHILD"] = "1";
    options_.environment["FAKE_PNPM_SIGNAL_LOG"] = at("signals").string();
    options_.environment["FAKE_PNPM_CHILD_SIGNAL_LOG"] = at("child-signals").string();
    for (const Case& c : cases) {
        resetProject();
        fs::remove(at("child-signals"));
        options_.environment["FAKE_PNPM_CHILD_STAYS"] = c.childStays ? "1" : "";
        const std::string context = "signal " + std::to_string(c.signal) +
                                    (c.childStays ? ", a child that outlasts it" : "");
        const std::string logged = std::to_string(c.signal) + "\n";
        auto loggedIn = [&](const char* log) {
            return fs::exists(at(log)) && readBytes(at(log)) == logged;
        };
        bool passedOn = false;
        options_.whileRunning = [&](int pid) {
            EXPECT_TRUE(reaches([&] { return pidsIn(pidFile()).size() == 2; })) << context;
            ::kill(pid, c.signal);
            passedOn = reaches([&] { return loggedIn("signals") && loggedIn("child-signals"); });
            if (!passedOn) { // so that a failing run still ends
                for (const long left : pidsIn(pidFile())) {
                    ::kill(static_cast<pid_t>(left), SIGKILL);
                }
            }
        };
        const ChildRun result = run({"card", targetDirectory});
        ASSERT_TRUE(passedOn) << context << ": pnpm's log " << loggedIn("signals")
                              << ", its child's " << loggedIn("child-signals");
        EXPECT_EQ(result.endingSignal, c.signal) << context << ", exit code " << result.exitCode;
        EXPECT_EQ(result.out, "") << context;
        const std::vector<long> pids = pidsIn(pidFile());
        ASSERT_EQ(pids.size(), 2U) << context;
        for (const long pid : pids) {
            EXPECT_TRUE(reaches([&] { return endedOrEnding(pid); }))
                << context << ": process " << pid << " runs on";
        }
        EXPECT_EQ(pnpmLog(), fakeRecord({"run", "format:file", "src/components/card"}))
            << context << ": lint never starts";
        EXPECT_EQ(mainIndex(), mainIndexText) << context;
    }
}

// A signal that comes while pnpm is being made ready, before there is a
// process group to pass it on to: pnpm is not started at all, since a
// quick one could do all its work before the signal reached it, and the
// run ends by that signal.
TEST_P(SignalTest, ASignalWhilePnpmIsStartedEndsIt) {
#ifndef __linux__
    GTEST_SKIP() << "the signal is sent at a system call through Linux's seccomp and ptrace";
#else
    if (auto unavailable = testing_support::failingSystemCallsUnavailable()) {
        GTEST_SKIP() << *unavailable;
    }
    // Making a process ends the run by SIGSYS: whether pnpm was started
    // shows in how the run ended, however soon a started pnpm was ended.
    options_.fatalSystemCalls = {SYS_clone,
#ifdef SYS_clone3
                                 SYS_clone3,
#endif
#ifdef SYS_vfork
                                 SYS_vfork, SYS_fork
#endif
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        resetProject();
        const std::string context = "signal " + std::to_string(signal);
        // The pipe for pnpm's output is made just before pnpm is started.
        options_.signalAtSystemCall =
            testing_support::ChildOptions::SignalAtCall{SYS_pipe2, signal};
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.endingSignal, signal)
            << context << ", exit code " << result.exitCode << " (SIGSYS: pnpm was started)";
        EXPECT_EQ(result.out, "") << context;
        EXPECT_EQ(pnpmLog(), "") << context;
        EXPECT_EQ(mainIndex(), mainIndexText) << context;
    }
#endif
}

// The run stops at Ctrl-Z with pnpm and goes on with it at fg: the stop and
// the continue reach only mkcomponent, as they would from a terminal whose
// foreground group it leads.
TEST_P(SignalTest, AStopAndAContinueReachPnpmToo) {
    options_.environment["FAKE_PNPM_SIGNAL_PARENT"] = std::to_string(SIGTSTP);
    int bothStopped = 0;
    int pnpmContinued = 0;
    options_.whileRunning = [&](int pid) {
        for (std::size_t command = 0; command < 2; ++command) { // format, then lint
            long pnpm = 0;
            bothStopped += reaches([&] {
                const std::vector<long> pids = pidsIn(pidFile());
                pnpm = pids.size() > command ? pids[command] : 0;
                return pnpm != 0 && stateOf(pid) == 'T' && stateOf(pnpm) == 'T';
            });
            ::kill(pid, SIGCONT);
            pnpmContinued += reaches([&] { return pnpm != 0 && stateOf(pnpm) != 'T'; });
            if (pnpm != 0) {
                ::kill(static_cast<pid_t>(pnpm), SIGCONT); // so that a failing run still ends
            }
        }
    };
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(bothStopped, 2);
    EXPECT_EQ(pnpmContinued, 2);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, goodCommandsTranscript());
    EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
}

// The test holds the index's lock; the run waits for it after pnpm.
TEST_P(SignalTest, AfterPnpmASignalActsAsAtStart) {
    const int held = ::open(index().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    options_.whileRunning = [&](int pid) {
        EXPECT_TRUE(reaches([&] { return waitsForALock(pid); }));
        ::kill(pid, SIGTERM);
        reaches([&] { return stateOf(pid) == 'Z'; });
        ::flock(held, LOCK_UN);
    };
    const ChildRun result = run({"card", targetDirectory});
    ::close(held);
    EXPECT_EQ(result.endingSignal, SIGTERM) << "exit code " << result.exitCode;
    // The line that says what the run waits for comes after a second of
    // waiting, which a loaded machine may take before the signal is sent.
    const std::string waitLine = "Waiting for another process to release the lock on " +
                                 std::string(targetDirectory) + "/index.ts\n";
    EXPECT_TRUE(result.out == goodCommandsTranscript() ||
                result.out == goodCommandsTranscript() + waitLine)
        << result.out;
    EXPECT_EQ(mainIndex(), mainIndexText);
}

// Started with SIGTERM blocked, as a parent may leave its mask: the run
// keeps it so, the wait for the index's lock included, where a thread of
// its own waits to say what the run waits for. A SIGTERM sent then stays
// pending, and the run ends as if it had never come.
TEST_P(SignalTest, ASignalBlockedAtStartStaysBlockedWhileTheLockIsAwaited) {
    options_.blockedSignals = {SIGTERM};
    const int held = ::open(index().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    options_.whileRunning = [&](int pid) {
        EXPECT_TRUE(reaches([&] { return waitsForALock(pid); }));
        ::kill(pid, SIGTERM);
        ::flock(held, LOCK_UN);
    };
    const ChildRun result = run({"card", targetDirectory});
    ::close(held);
    EXPECT_EQ(result.exitCode, 0) << "ended by signal " << result.endingSignal;
    const std::string waitLine = "Waiting for another process to release the lock on " +
                                 std::string(targetDirectory) + "/index.ts\n";
    EXPECT_TRUE(result.out == goodCommandsTranscript() ||
                result.out == goodCommandsTranscript() + waitLine)
        << result.out;
    EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
}

// Started under nohup: a SIGHUP from pnpm, one while the index waits for
// its lock, and one while its temporary file exists change nothing.
TEST_P(SignalTest, ASignalIgnoredAtStartStaysIgnoredInEveryPhase) {
    options_.ignoredSignals = std::vector<int>{SIGHUP};
    {
        resetProject();
        options_.environment["FAKE_PNPM_SIGNAL_PARENT"] = std::to_string(SIGHUP);
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << "from pnpm";
        EXPECT_EQ(result.out, goodCommandsTranscript());
        EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
        options_.environment.erase("FAKE_PNPM_SIGNAL_PARENT");
    }
    {
        resetProject();
        const int held = ::open(index().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        options_.whileRunning = [&](int pid) {
            EXPECT_TRUE(reaches([&] { return waitsForALock(pid); }));
            ::kill(pid, SIGHUP);
            ::flock(held, LOCK_UN);
        };
        const ChildRun result = run({"card", targetDirectory});
        ::close(held);
        EXPECT_EQ(result.exitCode, 0) << "waiting for the lock";
        EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
    }
    {
        resetProject();
        const std::string old = largeIndex();
        writeBytes(index(), old);
        options_.whileRunning = [&](int pid) {
            EXPECT_TRUE(reaches([&] { return writesTheCopy(pid); }));
            ::kill(pid, SIGHUP);
        };
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0) << "writing the temporary file";
        EXPECT_TRUE(readBytes(index()) == cardExportLine + old);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// A process manager that starts us with SIGCHLD ignored: the system would
// reap pnpm itself, and its status would be lost.
TEST_P(SignalTest, SigchldIgnoredAtStartStillGivesPnpmsStatus) {
    options_.ignoredSignals = std::vector<int>{SIGCHLD};
    options_.environment["FAKE_PNPM_FAIL"] = "format:file";
    options_.environment["FAKE_PNPM_STATUS"] = "3";
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Error executing command: exit status 3\n" + fakeOutput("format:file") +
                              "\n" + fakeOutput("lint:file") + "\n");
    EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
}

// pnpm starts with the dispositions that the run started with: what was
// ignored stays so, and nothing else is (SIGPIPE, which the run ignores
// for itself, included). And it leads a process group of its own.
TEST_P(SignalTest, PnpmStartsWithTheDispositionsOfTheStart) {
    if (testing_support::builtProgramsRunEmulated()) {
        GTEST_SKIP() << "qemu-user keeps a guest's ignored signals to itself: a host program it "
                        "starts does not inherit them";
    }
    options_.environment["FAKE_PNPM_REPORT"] = "1";
    const std::vector<std::vector<int>> cases{{}, {SIGHUP}, {SIGPIPE, SIGINT}, {SIGXFSZ, SIGTERM}};
    for (const std::vector<int>& ignored : cases) {
        resetProject();
        options_.ignoredSignals = ignored;
        unsigned long long mask = 0;
        for (const int signal : ignored) {
            mask |= 1ULL << (signal - 1);
        }
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08llx", mask);
        const std::string report = "SigIgn: " + std::string(hex) + "\nown process group\n";
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, report + fakeOutput("format:file") + "\n" + report +
                                  fakeOutput("lint:file") + "\n")
            << "ignored at start: " << hex;
    }
}

// A hard-linked index is rewritten in place; a signal that comes once its
// size has changed waits until the write and its sync are done. Where the
// sync itself ends the run (a fatal call), the signal that came during the
// write must still be waiting then.
TEST_P(SignalTest, AnInPlaceWriteIsNeverCut) {
    const std::string old = largeIndex();
    const std::string updated = cardExportLine + old;
    struct Case {
        int signal;
        bool syncEndsTheRun;
    };
    std::vector<Case> cases;
    for (const int signal : endingSignalsOnce()) {
        cases.push_back({signal, false});
    }
#ifdef __linux__
    if (!testing_support::failingSystemCallsUnavailable()) {
        cases.push_back({SIGTERM, true});
    }
#endif
    for (const Case& c : cases) {
        resetProject();
        writeBytes(index(), old);
        fs::remove(at("second-name.ts"));
        fs::create_hard_link(index(), at("second-name.ts"));
        options_.fatalSystemCalls.clear();
#ifdef __linux__
        if (c.syncEndsTheRun) {
            options_.fatalSystemCalls = {SYS_fsync, SYS_fdatasync, SYS_sync_file_range};
        }
#endif
        options_.whileRunning = [&](int pid) {
            EXPECT_TRUE(reaches([&] {
                struct stat status {};
                return ::stat(index().c_str(), &status) == 0 &&
                       static_cast<std::size_t>(status.st_size) != old.size();
            }));
            ::kill(pid, c.signal);
        };
        const ChildRun result = run({"card", targetDirectory});
        const std::string context = "signal " + std::to_string(c.signal) +
                                    (c.syncEndsTheRun ? ", the sync ends the run" : "");
        EXPECT_EQ(result.endingSignal, c.syncEndsTheRun ? SIGSYS : c.signal)
            << context << ", exit code " << result.exitCode;
        const std::string now = readBytes(index());
        EXPECT_TRUE(now == updated) << context << ": " << now.size() << " bytes, neither whole";
        EXPECT_TRUE(readBytes(at("second-name.ts")) == now) << context;
    }
}

// Every ending signal that comes while the temporary index is written
// leaves nothing of it (one without a name goes with the process; a named
// one the handler removes) before the run ends by that signal.
TEST_P(SignalTest, EveryEndingSignalRemovesTheTemporaryFile) {
    const std::string old = largeIndex();
    for (const int signal : endingSignalsOnce()) {
        resetProject();
        writeBytes(index(), old);
        bool seen = false;
        options_.whileRunning = [&](int pid) {
            seen = reaches([&] { return writesTheCopy(pid); });
            ::kill(pid, signal);
        };
        const ChildRun result = run({"card", targetDirectory});
        const std::string context = "signal " + std::to_string(signal);
        EXPECT_TRUE(seen) << context;
        EXPECT_EQ(result.endingSignal, signal) << context << ", exit code " << result.exitCode;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << context;
        const std::string now = readBytes(index());
        EXPECT_TRUE(now == old || now == cardExportLine + old) << context;
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, SignalTest, eachRunner, runnerName);
#endif

} // namespace
} // namespace cli
