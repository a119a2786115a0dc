// A run on a terminal, as a user has it: a pseudo-terminal whose session is
// led by a small job-control shell, which starts mkcomponent as its
// foreground job (or in the background), takes the terminal back when the
// job stops and gives it again at `fg`. pnpm is a shell script whose
// format:file script asks on /dev/tty, as a script that wants an answer
// does. Each verdict is a state: what the terminal shows, how the job
// ended, which processes are left.
#ifdef __linux__

#include "cli_fixture.hpp"
#include "held_system_calls.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace cli {
namespace {

// How long a state may take to come: only a failing test waits it out (a
// run that hangs at the terminal), and the test still ends well inside
// its timeout.
constexpr int patienceMilliseconds = 30000;

// pnpm: both scripts ask, each in a process of its own. The pid of each
// process is appended to $PIDS, the asking script's before it asks.
constexpr const char* askingPnpm = R"(#!/bin/sh
echo $$ >> "$PIDS"
sh -c 'echo $$ >> "$PIDS"; printf "Overwrite %s? " "$1" > /dev/tty; read answer < /dev/tty; echo "answer: $answer"' sh "$3"
echo "ran $2"
)";

const std::string prompt = "Overwrite src/components/card? ";
// The lint script's: the terminal must have come back to the run and gone
// to pnpm's new group for it to be answered.
const std::string secondPrompt = "Overwrite src/components/card/**? ";

// What the job's shell reports: the job stopped by a signal, exited with a
// status, or was ended by a signal.
struct JobEvent {
    char kind = '?'; // 'S', 'X' or 'K'
    int number = 0;
    bool operator==(const JobEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const JobEvent& event) {
    return out << event.kind << event.number;
}

// How the terminal and the job are set up.
struct Setting {
    bool foreground = true;
    // `stty tostop`: a write from a background group stops it (SIGTTOU).
    bool toStop = false;
    // Each hand-over of the terminal (tcsetpgrp, the ioctl TIOCSPGRP) by
    // the job or its children waits until the test releases it.
    bool holdHandOver = false;
};

// The descriptor goes with one byte, which says whether there is one.
void sendDescriptor(int socket, int descriptor) {
    char byte = descriptor >= 0 ? 'y' : 'n';
    iovec data{&byte, 1};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (descriptor >= 0) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }
    static_cast<void>(::sendmsg(socket, &message, 0));
}

// -1 when none came.
int receiveDescriptor(int socket, int patience) {
    pollfd watched{socket, POLLIN, 0};
    if (::poll(&watched, 1, patience) <= 0) {
        return -1;
    }
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    if (::recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1 || byte != 'y') {
        return -1;
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    int descriptor = -1;
    if (header != nullptr && header->cmsg_type == SCM_RIGHTS) {
        std::memcpy(&descriptor, CMSG_DATA(header), sizeof(int));
    }
    return descriptor;
}

// The shell's side, in the forked child that leads the session. SIGTTOU
// and the stop signals are ignored, as an interactive shell has them, so
// that it may take the terminal back from its job.
// With the hand-over held, the job sends the filter's listener on
// `listeners` just before its exec.
[[noreturn]] void leadSession(int slave, int events, int commands, int listeners,
                              const Setting& setting, const std::vector<std::string>& command,
                              const fs::path& directory, const fs::path& output,
                              const std::vector<std::string>& environment) {
    const bool foreground = setting.foreground;
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (const int signal : {SIGTTOU, SIGTTIN, SIGTSTP}) {
        std::signal(signal, SIG_IGN);
    }
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        if (foreground) {
            ::tcsetpgrp(slave, ::getpid());
        }
        // As an interactive shell starts a job, whatever this test was
        // started with (a background job of a script ignores SIGINT).
        for (int signal = 1; signal < NSIG; ++signal) {
            std::signal(signal, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        std::vector<std::string> words = command;
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> variables = environment;
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        if (setting.holdHandOver) {
            const int listener = testing_support::HeldSystemCalls::holdInThisProcess(
                SYS_ioctl, static_cast<unsigned long>(TIOCSPGRP));
            sendDescriptor(listeners, listener);
            ::close(listener);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(job, job);
    if (foreground) {
        ::tcsetpgrp(slave, job);
    }
    for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::_exit(1);
        }
        std::array<char, 2> event{};
        if (WIFSTOPPED(status)) {
            ::tcsetpgrp(slave, ::getpgrp());
            event = {'S', static_cast<char>(WSTOPSIG(status))};
        } else if (WIFEXITED(status)) {
            event = {'X', static_cast<char>(WEXITSTATUS(status))};
        } else {
            event = {'K', static_cast<char>(WTERMSIG(status))};
        }
        static_cast<void>(::write(events, event.data(), event.size()));
        if (event[0] != 'S') {
            ::_exit(0);
        }
        char order = 0;
        if (::read(commands, &order, 1) != 1) {
            ::_exit(1);
        }
        ::tcsetpgrp(slave, job); // fg
        ::kill(-job, SIGCONT);
    }
}

// The test's side: the terminal's master end, and the shell's reports.
class TerminalSession {
  public:
    TerminalSession(const std::vector<std::string>& command, const fs::path& directory,
                    const fs::path& output, const std::vector<std::string>& environment,
                    const Setting& setting) {
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        if (setting.toStop) {
            termios modes{};
            ::tcgetattr(master_, &modes);
            modes.c_lflag |= TOSTOP;
            ::tcsetattr(master_, TCSANOW, &modes);
        }
        ::tcgetattr(master_, &modesAtStart_);
        std::array<int, 2> events{};
        std::array<int, 2> commands{};
        std::array<int, 2> listeners{};
        if (::pipe(events.data()) != 0 || ::pipe(commands.data()) != 0 ||
            ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, listeners.data()) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::fflush(nullptr);
        shell_ = ::fork();
        if (shell_ == 0) {
            ::close(master_);
            ::close(events[0]);
            ::close(commands[1]);
            ::close(listeners[0]);
            leadSession(slave, events[1], commands[0], listeners[1], setting, command, directory,
                        output, environment);
        }
        ::close(slave);
        ::close(events[1]);
        ::close(commands[0]);
        ::close(listeners[1]);
        events_ = events[0];
        commands_ = commands[1];
        if (setting.holdHandOver) {
            const int listener = receiveDescriptor(listeners[0], patienceMilliseconds);
            if (listener >= 0) {
                handOver_ = std::make_unique<testing_support::HeldSystemCalls>(listener);
            }
        }
        ::close(listeners[0]);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    ~TerminalSession() {
        handOver_.reset();
        ::kill(shell_, SIGKILL);
        ::waitpid(shell_, nullptr, 0);
        ::close(master_);
        ::close(events_);
        ::close(commands_);
    }

    // Whether the terminal shows `text`, at once or once it has come.
    bool shows(const std::string& text) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMilliseconds);
        while (screen_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd watched{master_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            std::array<char, 4096> bytes{};
            const ssize_t got = ::read(master_, bytes.data(), bytes.size());
            if (got <= 0) {
                return false;
            }
            screen_.append(bytes.data(), static_cast<std::size_t>(got));
        }
        return true;
    }

    void type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The shell's next report; kind '?' when none came.
    JobEvent nextEvent() {
        pollfd watched{events_, POLLIN, 0};
        std::array<char, 2> event{};
        if (::poll(&watched, 1, patienceMilliseconds) <= 0 ||
            ::read(events_, event.data(), event.size()) != 2) {
            return {};
        }
        return {event[0], event[1]};
    }

    void fg() { ASSERT_EQ(::write(commands_, "f", 1), 1); }

    // The held hand-overs; null where they cannot be held here.
    [[nodiscard]] testing_support::HeldSystemCalls* handOver() const { return handOver_.get(); }

    // The terminal's modes before the job started, and now, as the master
    // end reads them.
    [[nodiscard]] const termios& modesAtStart() const { return modesAtStart_; }
    [[nodiscard]] termios modes() const {
        termios modes{};
        ::tcgetattr(master_, &modes);
        return modes;
    }

  private:
    int master_ = -1;
    pid_t shell_ = -1;
    int events_ = -1;
    int commands_ = -1;
    std::string screen_;
    termios modesAtStart_{};
    std::unique_ptr<testing_support::HeldSystemCalls> handOver_;
};

std::string textOf(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The state letter of /proc/<pid>/stat; 'X' once the process is gone.
char stateOf(long pid) {
    const std::string stat = textOf("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 'X';
}

// Field 4 of /proc/<pid>/stat: mkcomponent, for pnpm.
pid_t parentOf(long pid) {
    const std::string stat = textOf("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

bool reaches(const std::function<bool()>& state) {
    for (int waited = 0; waited < patienceMilliseconds; ++waited) {
        if (state()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

const std::string answeredTranscript = "answer: y\nran format:file\n\nanswer: y\nran lint:file\n\n";

class TerminalTest : public CliTest {
  protected:
    TerminalTest() { usePnpm(askingPnpm); }
    void usePnpm(const std::string& script) {
        writeBytes(at(pnpmFileName), script);
        fs::permissions(at(pnpmFileName), fs::perms::owner_all);
    }
    ~TerminalTest() override {
        for (const long pid : pids()) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    TerminalTest(const TerminalTest&) = delete;
    TerminalTest& operator=(const TerminalTest&) = delete;

    // mkcomponent for "card" in the project, as the job of a new session.
    std::unique_ptr<TerminalSession> start(const Setting& setting = {}) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        std::erase_if(environment, [](const std::string& variable) {
            return variable.starts_with("PATH=") || variable.starts_with("PIDS=");
        });
        environment.push_back("PATH=" + at("bin").string() + ":/usr/bin:/bin");
        environment.push_back("PIDS=" + at("pids").string());
        return std::make_unique<TerminalSession>(withProgram({}), root_.path(), at("out"),
                                                 environment, setting);
    }

    // pnpm's, then the asking script's, for each command that started.
    [[nodiscard]] std::vector<long> pids() const {
        std::vector<long> pids;
        std::istringstream lines(fs::exists(at("pids")) ? readBytes(at("pids")) : "");
        for (long pid = 0; lines >> pid;) {
            pids.push_back(pid);
        }
        return pids;
    }

    void expectPnpmsGroupEnded(const std::string& context) {
        ASSERT_EQ(pids().size(), 2U) << context << ": lint never starts";
        for (const long pid : pids()) {
            EXPECT_TRUE(reaches([&] { return stateOf(pid) == 'X' || stateOf(pid) == 'Z'; }))
                << context << ": process " << pid << " runs on";
        }
    }

    [[nodiscard]] std::string output() const { return readBytes(at("out")); }
    // The second question answered, then the run's end: both scripts ran
    // with their answers and the index has the line.
    void answerTheSecondAndFinish(TerminalSession& session) {
        ASSERT_TRUE(session.shows(secondPrompt));
        session.type("y\n");
        EXPECT_EQ(session.nextEvent(), (JobEvent{'X', 0}));
        EXPECT_EQ(output(), answeredTranscript);
        EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
    }

    void resetProject() {
        for (const long pid : pids()) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        fs::remove_all(at("src/components/card"));
        fs::remove(at("pids"));
        fs::remove(at("out"));
        writeBytes(at("src/components/index.ts"), mainIndexText);
    }
};

TEST_F(TerminalTest, AScriptThatAsksOnTheTerminalGetsTheAnswer) {
    const auto session = start();
    ASSERT_TRUE(session->shows(prompt));
    session->type("y\n");
    answerTheSecondAndFinish(*session);
}

// At the question: a Ctrl-C or Ctrl-\ typed, which reaches pnpm's group
// from the terminal, or a `kill -TERM` of mkcomponent, which passes it on.
TEST_F(TerminalTest, AnEndingSignalAtTheQuestionEndsTheRunAndPnpmsGroup) {
    struct Case {
        const char* name;
        std::function<void(TerminalSession&)> send;
        int signal;
    };
    const std::vector<Case> cases{
        {"Ctrl-C", [](TerminalSession& session) { session.type("\x03"); }, SIGINT},
        {"Ctrl-\\", [](TerminalSession& session) { session.type("\x1c"); }, SIGQUIT},
        {"kill -TERM", [this](TerminalSession&) { ::kill(parentOf(pids().at(0)), SIGTERM); },
         SIGTERM},
    };
    for (const Case& row : cases) {
        resetProject();
        const auto session = start();
        ASSERT_TRUE(session->shows(prompt)) << row.name;
        row.send(*session);
        ASSERT_EQ(session->nextEvent(), (JobEvent{'K', row.signal})) << row.name;
        EXPECT_EQ(output(), "") << row.name;
        expectPnpmsGroupEnded(row.name);
        EXPECT_EQ(mainIndex(), mainIndexText) << row.name;
    }
}

// Run in the background, mkcomponent keeps the terminal from pnpm's group,
// whose script then stops at its read; a `kill -TERM` still ends the run.
TEST_F(TerminalTest, AKillEndsARunWhoseScriptIsStoppedAtTheTerminal) {
    const auto session = start({.foreground = false});
    ASSERT_TRUE(reaches([&] { return pids().size() == 2 && stateOf(pids()[1]) == 'T'; }));
    ::kill(parentOf(pids()[0]), SIGTERM);
    ASSERT_EQ(session->nextEvent(), (JobEvent{'K', SIGTERM}));
    expectPnpmsGroupEnded("kill -TERM");
    EXPECT_EQ(mainIndex(), mainIndexText);
}

// The run held at its hand-over of the terminal until the asking script's
// child, which printed its question and read the terminal while pnpm's
// group was still in the background, is seen stopped there (SIGTTIN, which
// stops pnpm with it), then let go: the group is continued with the
// terminal, the script gets its answer, and the run ends. Nothing tells
// the run of a grandchild's stop, so only the continuation can.
TEST_F(TerminalTest, AScriptStoppedAtItsReadBeforeTheHandOverGetsTheAnswer) {
    const auto session = start({.holdHandOver = true});
    testing_support::HeldSystemCalls* handOver = session->handOver();
    if (handOver == nullptr) {
        GTEST_SKIP() << "no seccomp listener can hold a system call here";
    }
    ASSERT_TRUE(handOver->held(std::chrono::milliseconds(patienceMilliseconds)))
        << "the terminal was never handed over";
    ASSERT_TRUE(reaches([&] { return pids().size() == 2 && stateOf(pids()[1]) == 'T'; }))
        << "the script never stopped at its read";
    handOver->release();
    ASSERT_TRUE(session->shows(prompt));
    session->type("y\n");
    answerTheSecondAndFinish(*session);
}

// With `stty tostop`, a pnpm that writes to the terminal before its group
// has it is stopped there (SIGTTOU), which is no Ctrl-Z: once the run,
// held at its hand-over until then, gives the group the terminal, pnpm
// writes on and the run finishes.
TEST_F(TerminalTest, APnpmStoppedForWritingBeforeTheHandOverRunsOn) {
    usePnpm(R"(#!/bin/sh
echo $$ >> "$PIDS"
echo "starting $2" > /dev/tty
echo "ran $2"
)");
    const auto session = start({.toStop = true, .holdHandOver = true});
    testing_support::HeldSystemCalls* handOver = session->handOver();
    if (handOver == nullptr) {
        GTEST_SKIP() << "no seccomp listener can hold a system call here";
    }
    ASSERT_TRUE(handOver->held(std::chrono::milliseconds(patienceMilliseconds)))
        << "the terminal was never handed over";
    ASSERT_TRUE(reaches([&] { return pids().size() == 1 && stateOf(pids()[0]) == 'T'; }))
        << "pnpm never stopped at its write";
    handOver->release();
    EXPECT_TRUE(session->shows("starting format:file"));
    EXPECT_EQ(session->nextEvent(), (JobEvent{'X', 0}));
    EXPECT_EQ(output(), "ran format:file\n\nran lint:file\n\n");
    EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText);
}

// Ctrl-Z at the question stops the whole run, which the shell sees; fg
// continues it, and the answer typed then reaches the script.
TEST_F(TerminalTest, CtrlZStopsTheRunAndFgContinuesIt) {
    const auto session = start();
    ASSERT_TRUE(session->shows(prompt));
    session->type("\x1a");
    ASSERT_EQ(session->nextEvent(), (JobEvent{'S', SIGTSTP}));
    EXPECT_EQ(stateOf(pids()[0]), 'T');
    session->fg();
    session->type("y\n");
    answerTheSecondAndFinish(*session);
}

bool sameModes(const termios& one, const termios& other) {
    return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
           one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
           std::equal(std::begin(one.c_cc), std::end(one.c_cc), std::begin(other.c_cc));
}

// A script that leaves the terminal raw and without echo and is then
// killed, after which pnpm ends by the same signal, as it does for a
// script killed: the run goes on and ends, and the terminal has the modes
// it had before, as a shell restores them for a job killed in the
// foreground. A script that exits normally keeps what it set, as `stty`
// run from a shell does.
TEST_F(TerminalTest, APnpmKilledInARawTerminalLeavesTheTerminalAsItWas) {
    struct Case {
        const char* name;
        const char* end; // how pnpm ends after the stty
        bool restored;
    };
    const Case cases[] = {
        {"killed", "kill -KILL $$", true},
        {"terminated", "kill -TERM $$", true},
        {"exited", "exit 3", false},
    };
    for (const Case& row : cases) {
        resetProject();
        usePnpm(std::string("#!/bin/sh\necho $$ >> \"$PIDS\"\nstty raw -echo < /dev/tty\n") +
                row.end + "\n");
        const auto session = start();
        const termios before = session->modesAtStart();
        ASSERT_EQ(session->nextEvent(), (JobEvent{'X', 0})) << row.name;
        ASSERT_EQ(pids().size(), 2U) << row.name << ": both commands ran";
        EXPECT_EQ(mainIndex(), cardExportLine + mainIndexText) << row.name;
        const termios after = session->modes();
        EXPECT_EQ(sameModes(after, before), row.restored) << row.name;
        EXPECT_EQ((after.c_lflag & ECHO) != 0, row.restored) << row.name;
    }
}

} // namespace
} // namespace cli

#endif
