// The format and lint runs through a compiled fake pnpm: what reaches it,
// what is printed, and that no failure of theirs fails the run.
#include "cli_fixture.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

// The path is relative because mkcomponent runs in the project root and is given the target
// directory in that form.
const std::string formatCall = fakeRecord({"run", "format:file", "src/components/card"});
const std::string lintCall = fakeRecord({"run", "lint:file", "src/components/card/**"});

TEST_F(CliTest, RunsFormatThenLintWithTheirArguments) {
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, goodCommandsTranscript());
    // The fake appends one record for each call, so this equality checks the order and also that
    // there was no third call.
    EXPECT_EQ(pnpmLog(), formatCall + lintCall);
}

TEST_F(CliTest, FailingCommandsArePrintedAndDoNotFailTheRun) {
    struct Case {
        std::string failing;
        std::string status;
        std::string transcript;
    };
    // The error line comes before the failed command's own output, which is still printed. With
    // "all" and status 3, both commands get such a line.
    const Case cases[] = {
        {"format:file", "1",
         "Error executing command: exit status 1\n" + fakeOutput("format:file") + "\n" +
             fakeOutput("lint:file") + "\n"},
        {"all", "3",
         "Error executing command: exit status 3\n" + fakeOutput("format:file") + "\n" +
             "Error executing command: exit status 3\n" + fakeOutput("lint:file") + "\n"},
        {"lint:file", "255",
         fakeOutput("format:file") + "\n" + "Error executing command: exit status 255\n" +
             fakeOutput("lint:file") + "\n"},
    };
    for (const Case& c : cases) {
        // The fake appends, so records left from the previous case would make the log comparison
        // below fail.
        fs::remove(at("pnpm.log"));
        options_.environment["FAKE_PNPM_FAIL"] = c.failing;
        options_.environment["FAKE_PNPM_STATUS"] = c.status;
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.transcript);
        EXPECT_EQ(pnpmLog(), formatCall + lintCall) << "lint runs after a failed format";
    }
    // Three runs for the same card have gone by, yet the export line stands there once: a repeated
    // run must not add it again.
    EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
}

#ifdef _WIN32
// A crash shows as its NTSTATUS exit code, which reads better in hex.
TEST_F(CliTest, AChildThatCrashesIsAFailureInHex) {
    // The fake crashes after it has printed, so its usual output still follows the error line.
    options_.environment["FAKE_PNPM_CRASH"] = "format:file";
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Error executing command: exit status 0xc0000005\n" +
                              fakeOutput("format:file") + "\n" + fakeOutput("lint:file") + "\n");
}
#else
TEST_F(CliTest, AChildEndedBySignalIsAFailure) {
    // The fake raises SIGTERM only after printing, so the format output is still expected. Lint
    // has a different script name and ends normally.
    options_.environment["FAKE_PNPM_SIGNAL"] = "format:file";
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Error executing command: signal: Terminated\n" +
                              fakeOutput("format:file") + "\n" + fakeOutput("lint:file") + "\n");
}
#endif

TEST_F(CliTest, PnpmThatCannotBeRunIsReportedForBothCommands) {
    struct Case {
        std::string path;
        // An empty reason marks a case in which pnpm is found and both commands succeed.
        std::string reason;
    };
    fs::create_directory(at("empty"));
    // The second case names the directory that does hold the fake, but by a relative path, and
    // must be refused for that. In the third, the search has to pass over the empty entry and go
    // on to the absolute one.
    const Case cases[] = {
        {at("empty").string(), notFoundOnPath},
        {"bin", foundRelative},
        {pathListSeparator + at("bin").string(), ""}, // an empty entry, and no pnpm in the cwd
    };
    for (const Case& c : cases) {
        options_.environment["PATH"] = c.path;
        const ChildRun result = run({"card", targetDirectory});
        EXPECT_EQ(result.exitCode, 0);
        if (c.reason.empty()) {
            EXPECT_EQ(result.out, goodCommandsTranscript());
            continue;
        }
        // The first line end closes the error line; the second is the one printed after a
        // command's output, which is empty here.
        const std::string line = "Error executing command: " + c.reason + "\n\n";
        EXPECT_EQ(result.out, line + line) << "PATH=" << c.path;
    }
}

TEST_F(CliTest, APnpmThatFailsToStartNamesItsPath) {
    // Found by the search, but no program the system can start.
    if (testing_support::builtProgramsRunEmulated()) {
        GTEST_SKIP() << "qemu-user runs posix_spawn's vfork child as a plain fork, so the exec "
                        "error never reaches the parent, which sees exit status 127 instead";
    }
    fs::create_directory(at("broken"));
#ifdef _WIN32
    const fs::path broken = at("broken") / "pnpm.exe";
    // Windows finds the file by its name, but it is no valid executable image.
    writeBytes(broken, "not a program");
    const std::string reason = systemReason("", win32::badExeFormat);
#else
    const fs::path broken = at("broken") / "pnpm";
    // The file needs execute permission to pass as a program in the PATH search. Its text has
    // neither a binary header nor a "#!" line, so the exec itself is what fails.
    writeBytes(broken, "not a program");
    ::chmod(broken.c_str(), 0755);
    const std::string reason = "Exec format error";
#endif
    // This replaces the whole PATH, so the working fake in bin cannot be found instead.
    options_.environment["PATH"] = at("broken").string();
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    const std::string line =
        "Error executing command: fork/exec " + broken.string() + ": " + reason + "\n\n";
    EXPECT_EQ(result.out, line + line);
}

// Whatever mkcomponent's own standard input holds (here: what a user
// typed ahead), pnpm reads none of it.
TEST_F(CliTest, TheChildSeesAnEmptyStandardInput) {
    options_.environment["FAKE_PNPM_STDIN"] = "1";
#ifndef _WIN32
    // If this input were passed on, the format call would report 4 bytes read instead of 0.
    writeBytes(at("typed-ahead"), "y\ny\n");
    options_.standardInput = at("typed-ahead");
#endif
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    // The fake reads its input before it prints, so this line comes ahead of each command's
    // output.
    const std::string stdinLine = "read 0 bytes from stdin\n";
    EXPECT_EQ(result.out, stdinLine + fakeOutput("format:file") + "\n" + stdinLine +
                              fakeOutput("lint:file") + "\n");
}

TEST_F(CliTest, ArgumentsReachPnpmAsTheyAreWithoutAShell) {
#ifdef _WIN32
    // Only characters a Windows file name may hold ("\"", "|", "<", ">" and
    // "*" may not), with cmd.exe's specials among them.
    const std::string name = "my card & echo pwned ^x %PATH% !x! (y) `z` ;a,b=c";
#else
    // A shell would expand `$(touch pwned)` and leave a file of that name in the working
    // directory, which the last check looks for. The quotes, the star and the spaces would also
    // change the recorded arguments.
    const std::string name = "my card $(touch pwned); echo \"y\" * `z` &";
#endif
    const ChildRun result = run({name, targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, goodCommandsTranscript());
    // Joined with "/" on Windows too, since the log is compared as text.
    const std::string directory = std::string(targetDirectory) + "/" + name;
    EXPECT_EQ(pnpmLog(), fakeRecord({"run", "format:file", directory}) +
                             fakeRecord({"run", "lint:file", directory + "/**"}));
    EXPECT_TRUE(fs::exists(at(directory + "/" + name + ".tsx")));
    EXPECT_FALSE(fs::exists(at("pwned")));
}

TEST_F(CliTest, LargeOutputIsPrintedWhole) {
    // The fake writes blocks of 65536 bytes, so this size makes 128 full blocks and a last one of
    // 7 bytes.
    constexpr std::size_t size = 8 * 1024 * 1024 + 7;
    options_.environment["FAKE_PNPM_BYTES"] = std::to_string(size);
    const ChildRun result = run({"card", targetDirectory});
    EXPECT_EQ(result.exitCode, 0);
    // Each command prints `size` bytes and a line end. This has to be an ASSERT, because the
    // checks below index into the output and would run past the end of a shorter one.
    ASSERT_EQ(result.out.size(), 2 * (size + 1));
    EXPECT_EQ(result.out[size], '\n');
    EXPECT_EQ(result.out.substr(0, 26), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(result.out.substr(size + 1, 26), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(result.out.back(), '\n');
    // Every byte where the fake wrote it, across the capture buffer's growths.
    std::size_t misplaced = 0;
    for (std::size_t at = 0; at < size; ++at) {
        // The alphabet starts again with each block: 65536 is not a multiple of 26, so byte 65535
        // is 'p' and byte 65536 is 'a' again.
        const char expected = static_cast<char>('a' + at % 65536 % 26);
        // Lint's copy starts at `size + 1`, after format's line end. Mismatches are counted, so
        // damaged output gives one failure and not one for each byte.
        misplaced += (result.out[at] != expected) + (result.out[size + 1 + at] != expected);
    }
    EXPECT_EQ(misplaced, 0U);
}

#ifdef __linux__
// A parent that left its end of the pipe non-blocking, and reads only once
// the pipe is full: every byte still arrives, in order.
TEST_F(CliTest, ANonBlockingOutputWithASlowReaderGetsEveryByte) {
    constexpr std::size_t size = 1024 * 1024;
    options_.environment["FAKE_PNPM_BYTES"] = std::to_string(size);
    ASSERT_EQ(::mkfifo(at("out").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none exists until the child
    // starts; O_NONBLOCK lets this open return at once.
    const int reader = ::open(at("out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    options_.standardOutput = at("out");
    options_.standardOutputNonBlocking = true;
    std::string received;
    options_.whileRunning = [&](int) {
        const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
        int waiting = 0;
        // FIONREAD tells how many bytes wait in the pipe without taking them out. The loop gives
        // up after 20000 tries of about a millisecond, so a pipe that never fills cannot hang the
        // test.
        for (int tries = 0; tries < 20000 && waiting < capacity; ++tries) {
            ::usleep(1000);
            ::ioctl(reader, FIONREAD, &waiting);
        }
        // This is not fatal, so the pipe is still drained after a failure and the writer can
        // finish.
        EXPECT_EQ(waiting, capacity) << "the pipe fills up";
        ::fcntl(reader, F_SETFL, 0);
        char buffer[65536];
        // The reader's flags were just cleared, so `read` now waits for data and returns 0 only
        // when no writer is left. That is what ends the loop.
        for (ssize_t got = 0; (got = ::read(reader, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
    };
    const ChildRun result = run({"card", targetDirectory});
    ::close(reader);
    EXPECT_EQ(result.exitCode, 0);
    std::string pattern(size, '\0');
    for (std::size_t at = 0; at < size; ++at) {
        pattern[at] = static_cast<char>('a' + at % 65536 % 26);
    }
    EXPECT_EQ(received.size(), 2 * (size + 1));
    // The comparison stands inside EXPECT_TRUE, so a mismatch does not print both strings of 2
    // MiB.
    EXPECT_TRUE(received == pattern + "\n" + pattern + "\n");
}
#endif

// Output nobody can read must change neither what is written nor the exit
// status, whichever way the run ends.
TEST_F(CliTest, UnwritableOutputKeepsFilesAndExitStatus) {
    struct Output {
        std::string what;
        bool closedPipe;
        std::optional<fs::path> path;
    };
    struct Run {
        std::string what;
        std::vector<std::string> arguments;
        bool removeMainIndex;
        int exitCode;
        // Tells whether component files and pnpm calls are expected. It is separate from
        // `exitCode` because a run can generate everything and still exit with 1.
        bool generates;
    };
    const Output outputs[] = {
        {"closed pipe", true, std::nullopt},
#ifndef _WIN32
        {"/dev/full", false, fs::path("/dev/full")},
#endif
    };
    // The last run shows that difference: with the main index gone, the component is written and
    // pnpm is called, but the run fails.
    const Run runs[] = {
        {"success", {"card", targetDirectory}, false, 0, true},
        {"missing argument", {"card"}, false, 1, false},
        {"generation error", {"card", "nope"}, false, 1, false},
        {"main index error", {"card", targetDirectory}, true, 1, true},
    };
    for (const Output& output : outputs) {
        for (const Run& r : runs) {
            // Every run starts from the same project. Otherwise the component and log of "success"
            // would still be there when "missing argument" checks that nothing was made, and the
            // index would already hold the export line.
            fs::remove_all(at("src/components/card"));
            fs::remove(at("pnpm.log"));
            writeBytes(at("src/components/index.ts"), mainIndexText);
            if (r.removeMainIndex) {
                fs::remove(at("src/components/index.ts"));
            }
            // Both settings are assigned for each run, so the closed pipe of the first output does
            // not carry over to the next.
            options_.standardOutputClosedPipe = output.closedPipe;
            options_.standardOutput = output.path;
            const ChildRun result = run(r.arguments);
            EXPECT_EQ(result.exitCode, r.exitCode) << output.what << ", " << r.what;
            EXPECT_EQ(fs::exists(at("src/components/card/card.stories.tsx")), r.generates)
                << output.what << ", " << r.what;
            EXPECT_EQ(!pnpmLog().empty(), r.generates) << output.what << ", " << r.what;
            // Only a successful run has the new export line to compare; after "main index error"
            // the file had been removed.
            if (r.exitCode == 0) {
                EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText) << output.what;
            }
        }
    }
}

} // namespace
} // namespace cli
