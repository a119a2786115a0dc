// How long the format and lint runs last, and what outlives them: a
// descendant of pnpm never keeps the run waiting, ending mkcomponent ends
// pnpm, and an output too large to keep fails that command only.
#include "cli_fixture.hpp"

#include <chrono>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

const std::string cardExport = "export * from './card'\n";

// The byte at `offset` of what FAKE_PNPM_BYTES prints.
char pattern(std::size_t offset) {
    return static_cast<char>('a' + offset % 65536 % 26);
}

std::string patternText(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t offset = 0; offset < size; ++offset) {
        text[offset] = pattern(offset);
    }
    return text;
}

std::vector<unsigned long> pidsIn(const fs::path& file) {
    std::vector<unsigned long> pids;
    if (!fs::exists(file)) {
        return pids;
    }
    std::istringstream lines(readBytes(file));
    for (unsigned long pid = 0; lines >> pid;) {
        pids.push_back(pid);
    }
    return pids;
}

// How long a process that is being ended may take to go: far longer than
// that takes on any machine, far shorter than the fakes' processes last by
// themselves (10 minutes), so that it tells the two apart however busy the
// machine is. Only a failing test waits it out.
constexpr std::chrono::milliseconds patience = std::chrono::minutes(2);

// Whether the process is gone within `patience`.
#ifdef _WIN32
bool goneSoon(unsigned long pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return true;
    }
    const bool ended =
        ::WaitForSingleObject(process, static_cast<DWORD>(patience.count())) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

void endProcess(unsigned long pid) {
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
}
#else
// A zombie, or a process with a SIGKILL pending, runs no more: a holder
// that a run killed must not pass for one still running where nothing
// reaps it yet.
bool running(unsigned long pid) {
#ifdef __linux__
    return testing_support::runsOn(static_cast<long>(pid));
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

bool goneSoon(unsigned long pid) {
    constexpr std::chrono::milliseconds step{10};
    for (auto waited = std::chrono::milliseconds{0}; waited < patience; waited += step) {
        if (!running(pid)) {
            return true;
        }
        ::usleep(static_cast<useconds_t>(std::chrono::microseconds(step).count()));
    }
    return false;
}

void endProcess(unsigned long pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}
#endif

class ChildLifetimeTest : public CliTest {
  protected:
    ChildLifetimeTest() { options_.environment["FAKE_PNPM_PID_FILE"] = pidFile().string(); }
    ~ChildLifetimeTest() override {
        for (const unsigned long pid : pidsIn(pidFile())) {
            endProcess(pid);
        }
    }
    ChildLifetimeTest(const ChildLifetimeTest&) = delete;
    ChildLifetimeTest& operator=(const ChildLifetimeTest&) = delete;

    [[nodiscard]] fs::path pidFile() const { return at("pids"); }
};

// Whether the processes that held pnpm's output are where the run leaves
// them: on POSIX still running (nothing but the test ends them), on Windows
// ended with mkcomponent's job.
void expectHoldersLeftAsTheRunLeavesThem(const std::vector<unsigned long>& holders) {
    for (const unsigned long pid : holders) {
#ifdef _WIN32
        EXPECT_TRUE(goneSoon(pid)) << "holder " << pid << " outlived mkcomponent's job";
#else
        EXPECT_TRUE(running(pid)) << "holder " << pid << " ended before the run";
#endif
    }
}

// Each run's fake pnpm leaves a process behind that holds its output for
// longer than the test may run, as a script ending in `server &` does. The
// run must end while it still holds it; a run that waited for it would
// fail by the test's timeout.
TEST_F(ChildLifetimeTest, ADescendantHoldingTheOutputDoesNotKeepTheRun) {
    struct Case {
        std::string failing;
        std::string bytes; // FAKE_PNPM_BYTES
        std::string transcript;
    };
    constexpr std::size_t large = 4 * 1024 * 1024 + 1000; // many pipefuls, across growths
    const std::string largeOutput = patternText(large) + "\n";
    const Case cases[] = {
        {"", "", goodCommandsTranscript()},
        {"format:file", "",
         "Error executing command: exit status 3\n" + fakeOutput("format:file") + "\n" +
             fakeOutput("lint:file") + "\n"},
        {"", std::to_string(large), largeOutput + largeOutput},
    };
    options_.environment["FAKE_PNPM_GRANDCHILD"] = "1";
    options_.environment["FAKE_PNPM_STATUS"] = "3";
    for (const Case& c : cases) {
        writeBytes(at("src/components/index.ts"), mainIndexText);
        options_.environment["FAKE_PNPM_FAIL"] = c.failing;
        options_.environment["FAKE_PNPM_BYTES"] = c.bytes;
        const ChildRun result = run({"card", targetDirectory});
        expectHoldersLeftAsTheRunLeavesThem(pidsIn(pidFile()));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.out == c.transcript)
            << "output of " << result.out.size() << " bytes, expected " << c.transcript.size();
        EXPECT_EQ(mainIndex(), cardExport + mainIndexText);
    }
    EXPECT_EQ(pidsIn(pidFile()).size(), 6U) << "every fake started its holder";
}

// pnpm's last words come just before it exits, while a process it started
// holds the pipe on. The fake stops mkcomponent, writes them and exits; its
// holder resumes mkcomponent only once the fake has gone. So mkcomponent
// finds the exit and the words together, and they are only printed if what
// the exit left in the pipe is read.
TEST_F(ChildLifetimeTest, WhatPnpmWritesJustBeforeItExitsIsPrintedWhole) {
    options_.environment["FAKE_PNPM_LAST_WORDS"] = "1";
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, fakeOutput("format:file") + "last words of format:file\n\n" +
                              fakeOutput("lint:file") + "last words of lint:file\n\n");
    EXPECT_EQ(mainIndex(), cardExport + mainIndexText);
    EXPECT_EQ(pidsIn(pidFile()).size(), 2U) << "each fake started its holder";
}

// The fake ends mkcomponent, its parent, from outside the run and alone
// (not its process group), then sleeps: nothing but the run's ending may
// end it.
#ifdef _WIN32
TEST_F(ChildLifetimeTest, PnpmEndsWithMkcomponent) {
    options_.environment["FAKE_PNPM_END_PARENT"] = "1";
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    const std::vector<unsigned long> pids = pidsIn(pidFile());
    ASSERT_EQ(pids.size(), 1U);
    EXPECT_TRUE(goneSoon(pids[0])) << "pnpm was left running";
    EXPECT_EQ(mainIndex(), mainIndexText);
}
#else
// Runs with these signals at their defaults, whatever the test runner set.
class DefaultEndingSignals {
  public:
    DefaultEndingSignals() {
        for (std::size_t i = 0; i < signals_.size(); ++i) {
            previous_[i] = std::signal(signals_[i], SIG_DFL);
        }
    }
    DefaultEndingSignals(const DefaultEndingSignals&) = delete;
    DefaultEndingSignals& operator=(const DefaultEndingSignals&) = delete;
    ~DefaultEndingSignals() {
        for (std::size_t i = 0; i < signals_.size(); ++i) {
            std::signal(signals_[i], previous_[i]);
        }
    }

  private:
    std::array<int, 3> signals_{SIGINT, SIGTERM, SIGHUP};
    std::array<void (*)(int), 3> previous_{};
};

TEST_F(ChildLifetimeTest, AnEndingSignalEndsPnpmAndThenTheRunBySameSignal) {
    const DefaultEndingSignals defaults;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        fs::remove(pidFile());
        fs::remove(at("pnpm.log"));
        options_.environment["FAKE_PNPM_END_PARENT"] = std::to_string(signal);
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.endingSignal, signal) << "exit code " << result.exitCode;
        EXPECT_EQ(result.out, "") << "signal " << signal;
        const std::vector<unsigned long> pids = pidsIn(pidFile());
        ASSERT_EQ(pids.size(), 1U);
        EXPECT_TRUE(goneSoon(pids[0])) << "pnpm was left running after signal " << signal;
        EXPECT_EQ(pnpmLog(), fakeRecord({"run", "format:file", "src/components/card"}))
            << "lint never starts";
        EXPECT_EQ(mainIndex(), mainIndexText);
        EXPECT_TRUE(fs::exists(at("src/components/card/card.tsx"))) << "nothing is undone";
    }
}

// Under an address-space limit that 700 MB cannot fit in: the capture stops
// at the fixed limit, or earlier where the system refuses the memory.
#ifndef __SANITIZE_ADDRESS__
TEST_F(ChildLifetimeTest, AnOutputTooLargeToKeepFailsThatCommandOnly) {
    if (testing_support::builtProgramsRunEmulated()) {
        GTEST_SKIP() << "qemu-user maps the guest's memory itself: an address-space limit would "
                        "measure qemu, which fails at its start";
    }
    struct Case {
        std::size_t addressSpaceMiB;
        std::optional<std::size_t> kept; // nothing: whatever memory allowed
    };
    const Case cases[] = {
        {640, std::size_t{256} * 1024 * 1024},
        {200, std::nullopt},
    };
    const std::string prefix = "Error executing command: output too large to keep; its first ";
    const std::string suffix = " bytes follow, the rest was discarded\n";
    options_.environment["FAKE_PNPM_BYTES"] = "700000000";
    // Half a gigabyte of transcript is looked at in places, not read whole.
    options_.standardOutput = at("transcript");
    for (const Case& c : cases) {
        writeBytes(at("src/components/index.ts"), mainIndexText);
        const std::string limit = std::to_string(c.addressSpaceMiB * 1024);
        const ChildRun result = testing_support::runChild(
            "/bin/sh", withProgram({"-c", "ulimit -v " + limit + " && exec \"$0\" \"$@\""}),
            options_);
        const std::string context = std::to_string(c.addressSpaceMiB) + " MiB of address space";
        EXPECT_EQ(result.exitCode, 0) << context;
        EXPECT_EQ(result.err, "") << context;
        EXPECT_EQ(mainIndex(), cardExport + mainIndexText) << context;
        std::ifstream transcript(at("transcript"), std::ios::binary);
        auto textAt = [&](std::size_t offset, std::size_t size) {
            std::string text(size, '\0');
            transcript.seekg(static_cast<std::streamoff>(offset));
            transcript.read(text.data(), static_cast<std::streamsize>(size));
            text.resize(static_cast<std::size_t>(transcript.gcount()));
            transcript.clear();
            return text;
        };
        const std::string head = textAt(0, 200);
        ASSERT_TRUE(head.starts_with(prefix)) << context << ": " << head;

        // Each command: its error line, the beginning it kept, one LF.
        const std::size_t kept = std::stoull(head.substr(prefix.size()));
        if (c.kept) {
            EXPECT_EQ(kept, *c.kept) << context;
        }
        EXPECT_GT(kept, std::size_t{0}) << context;
        const std::string line = prefix + std::to_string(kept) + suffix;
        const std::size_t each = line.size() + kept + 1;
        ASSERT_EQ(fs::file_size(at("transcript")), 2 * each) << context;
        for (const std::size_t start : {std::size_t{0}, each}) {
            EXPECT_EQ(textAt(start, line.size() + 26), line + "abcdefghijklmnopqrstuvwxyz")
                << context;
            EXPECT_EQ(textAt(start + each - 2, 2), std::string(1, pattern(kept - 1)) + "\n")
                << context;
        }
        EXPECT_EQ(pnpmLog(), fakeRecord({"run", "format:file", "src/components/card"}) +
                                 fakeRecord({"run", "lint:file", "src/components/card/**"}));
        fs::remove(at("pnpm.log"));
    }
}
#endif

// A pnpm the user may not execute (root's, mode 0700) is passed over for
// the next one on PATH, as a shell does; mode bits alone would take it.
TEST_F(ChildLifetimeTest, AnUnexecutablePnpmIsSkippedForTheNextOnPath) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    }
    const std::string nobody = std::to_string(testing_support::nobody);
    const std::string nogroup = std::to_string(testing_support::nogroup);
    fs::create_directory(at("locked"));
    fs::copy_file(testing_support::builtProgram(FAKE_PNPM_PATH), at("locked/pnpm"));
    ::chmod(at("locked/pnpm").c_str(), 0700);
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
        if (!entry.path().string().starts_with(at("locked").string())) {
            ::chown(entry.path().c_str(), testing_support::nobody, testing_support::nogroup);
        }
    }
    ::chown(root_.path().c_str(), testing_support::nobody, testing_support::nogroup);
    options_.environment["PATH"] = at("locked").string() + ":" + at("bin").string();
    const ChildRun result = testing_support::runChild(
        "/usr/bin/setpriv",
        withProgram({"--reuid=" + nobody, "--regid=" + nogroup, "--clear-groups"}), options_);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, goodCommandsTranscript());
    EXPECT_EQ(mainIndex(), cardExport + mainIndexText);
}
#endif

} // namespace
} // namespace cli
