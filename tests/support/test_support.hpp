// Helpers shared by the test suites: scratch directories, whole-file byte
// I/O, directory listings, and running a program as a child with its streams in files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh directory, removed with everything below it at scope end.
class ScratchDirectory {
  public:
    ScratchDirectory();
    // The same in `parent` (a tmpfs, say).
    explicit ScratchDirectory(const fs::path& parent);
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();
    [[nodiscard]] const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A path from UTF-8 text on every platform (a narrow path on Windows would
// be read in the ANSI code page).
fs::path utf8Path(const std::string& text);

// A program path fixed at build time, as this process can open it: under
// Wine the build's Unix path becomes the drive path Wine maps it to.
fs::path builtProgram(const char* path);

#ifdef _WIN32
// Whether this Windows is Wine, for the few cases where Wine is known to
// differ from Windows.
bool runningUnderWine();

// The system's description of a Win32 error code without its line end, as
// the program under test reports it.
std::string win32Message(unsigned long code);
#else
// The unprivileged user and group of most systems (nobody, nogroup), for
// the root-only tests that act as someone else.
inline constexpr unsigned nobody = 65534;
inline constexpr unsigned nogroup = 65534;
#endif

std::string readBytes(const fs::path& path);
void writeBytes(const fs::path& path, const std::string& bytes);

// The names of the entries in `directory`, sorted.
std::vector<std::string> entryNames(const fs::path& directory);
// Every path below `directory`, relative to it, sorted.
std::vector<std::string> pathsBelow(const fs::path& directory);

struct ChildRun {
    // The exit status, or 128 + the signal that ended the child (POSIX).
    int exitCode = -1;
    // That signal, when one ended it.
    int endingSignal = 0;
    // The system call (by number) at which signalAtSystemCall's signal was
    // sent, -1 when the run never reached it.
    long signalledAtCall = -1;
    std::string out;
    std::string err;
};

struct ChildOptions {
    fs::path workingDirectory;
    // Variables to set (a value) or remove (nullopt) in the child's copy of
    // this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    // Standard output goes to this path instead of a capture file when set
    // (for /dev/full and the like).
    std::optional<fs::path> standardOutput;
    // Standard output is a pipe whose reading end is already closed.
    bool standardOutputClosedPipe = false;
#ifndef _WIN32
    // Standard output is opened non-blocking (O_NONBLOCK), as a parent may
    // leave it: a full pipe then takes nothing until its reader catches up.
    bool standardOutputNonBlocking = false;
#endif
    // POSIX: when set, the child starts with every signal at its default and
    // unblocked except these, ignored (as nohup or a process manager would
    // start it), in a process group of its own, so that a stop signal is
    // not discarded as it is in an orphaned group.
    std::optional<std::vector<int>> ignoredSignals;
#ifndef _WIN32
    // POSIX: the child starts with these signals blocked, as a parent may
    // leave its mask to the programs it starts.
    std::vector<int> blockedSignals;
#endif
    // Called with the child's pid once it has started, before it is waited
    // for; it may signal the child. On Windows the child then leads a
    // console process group of its own, so that a Ctrl-Break can be sent
    // to it alone.
    std::function<void(int)> whileRunning;
#ifndef _WIN32
    // System calls (by number, SYS_...) that fail in the child with the
    // given errno, through a seccomp filter the child inherits: faults that
    // no file system can be made to show on demand. The run reports itself
    // with exit code 125 where seccomp is not available.
    std::map<long, int> failingSystemCalls;
    // Standard input comes from this file instead of /dev/null when set.
    std::optional<fs::path> standardInput;
    // The same for ioctl(2) requests, by request.
    std::map<unsigned long, int> failingIoctls;
    // The same for opens that create a file exclusively or unnamed
    // (O_EXCL, O_TMPFILE): the main index's copy, and no component file.
    std::optional<int> failingExclusiveCreation;
    // Only the opens of a file without a name (O_TMPFILE) fail, with this
    // errno: a file system that has no unnamed files, where a named file
    // can still be created.
    std::optional<int> failingUnnamedCreation;
    // Only the links made from a descriptor itself (linkat with
    // AT_EMPTY_PATH) fail, with this errno: a kernel that lets only a
    // privileged process link a file that way.
    std::optional<int> failingLinksFromDescriptor;
    // System calls (by number) that end the child by SIGSYS as it makes
    // them: whether, and in what order, a call is reached.
    std::vector<long> fatalSystemCalls;
    // When set, the child is traced and gets this signal as it makes the
    // `occurrence`th such system call (the first by default), or, with
    // `later`, as it makes the `later`th system call of any kind after
    // that one; the call's return then delivers it unless the child blocks
    // it: a signal at an exact point of the run. Not with whileRunning.
    struct SignalAtCall {
        long call;
        int signal;
        int occurrence = 1;
        int later = 0;
    };
    std::optional<SignalAtCall> signalAtSystemCall;
    // When set, the child is traced, and `act` is called at each entry to
    // the call while the child is stopped there, with its pid and the call's
    // arguments: another program's act at an exact point of the run. Not
    // with whileRunning or signalAtSystemCall.
    struct ActAtCall {
        long call;
        std::function<void(int, const std::vector<std::uint64_t>&)> act;
    };
    std::optional<ActAtCall> actAtSystemCall;
    // When set, the child is traced at every system call and killed by
    // SIGKILL as it enters the one `after` calls past its first call of
    // `from` (0: that call itself), before the call is made: a kill at
    // each point of the run in turn. A run that ends first was not killed
    // (its endingSignal is not SIGKILL). Not with the two above.
    struct KillAtCall {
        long from;
        int after;
    };
    std::optional<KillAtCall> killAtSystemCall;
    // When set (the test runs as root), the child drops to this user and
    // group, with no supplementary groups, just before its exec, and the
    // tree below `owns` is given to them first: the same run as an ordinary
    // user makes it, from a root test run.
    struct RunAs {
        unsigned user;
        unsigned group;
        std::vector<fs::path> owns;
    };
    std::optional<RunAs> runAs;
    // Linux, as root: the child runs in a mount namespace of its own whose
    // mount table (/proc/self/mountinfo) lists nothing, as a chroot or a
    // container lists no mount outside its own root.
    bool withoutMountTable = false;
#endif
};

#ifndef _WIN32
// Why a child cannot have failing system calls here, for a skip; nullopt
// when it can.
std::optional<std::string> failingSystemCallsUnavailable();

// Whether the process still runs: false once it is gone, a zombie,
// exiting, or has a SIGKILL pending (Linux's /proc). A process that was
// sent SIGKILL is ended from then on, however long its exit takes.
bool runsOn(long pid);

// A NUL-terminated string in a stopped child's memory (an argument that
// actAtSystemCall got), empty when it cannot be read.
std::string stringInChild(int pid, std::uint64_t address);

// Whether the process holds a file open that was made in `directory`
// without a name (O_TMPFILE), as /proc shows it: the copy of the main
// index while it is written. False where there is no /proc.
bool holdsUnnamedFileIn(int pid, const fs::path& directory);
#endif

// On Windows the arguments are WTF-8: a lone surrogate may stand in one as
// the three bytes that would encode its value (ED A0 80 for U+D800).
ChildRun runChild(const fs::path& program, const std::vector<std::string>& arguments,
                  const ChildOptions& options);

// Runs a program of this build (a path fixed at build time). A cross build
// for another processor names its emulator: without a binfmt_misc handler
// the kernel cannot start the program, so it runs as the emulator's
// argument.
ChildRun runBuiltProgram(const char* path, const std::vector<std::string>& arguments,
                         const ChildOptions& options);

// The words that start that program (the emulator's, then the program), for
// a test that puts another command in front (setpriv, a shell's ulimit).
std::vector<std::string> builtProgramCommand(const char* path);

// Whether runBuiltProgram starts the programs through an emulator, for the
// few cases where the emulator is known to differ from the real machine.
bool builtProgramsRunEmulated();

} // namespace testing_support
