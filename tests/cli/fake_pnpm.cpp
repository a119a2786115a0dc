// A stand-in for pnpm in the command-line tests. It records its arguments
// and behaves as environment variables tell it:
//   FAKE_PNPM_LOG     file to append a record of the arguments to: each
//                     argument as "<length>:<bytes>", then "\n"
//   FAKE_PNPM_FAIL    the script name (argument 2) that fails, or "all"
//   FAKE_PNPM_STATUS  the exit status for a failing script (default 1)
//   FAKE_PNPM_SIGNAL  the script name that ends by SIGTERM instead
//   FAKE_PNPM_STDIN   when set, reads standard input to its end first
//   FAKE_PNPM_BYTES   prints this many bytes of a pattern instead
// By default it prints one line to standard output, then one to standard
// error, then one more to standard output, so the order of arrival shows.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void record(int argc, char** argv) {
    const std::string logPath = variable("FAKE_PNPM_LOG");
    if (logPath.empty()) {
        return;
    }
    std::string entry;
    for (int i = 1; i < argc; ++i) {
        const std::string argument(argv[i]);
        entry += std::to_string(argument.size()) + ":" + argument;
    }
    entry += "\n";
    if (FILE* log = std::fopen(logPath.c_str(), "ab")) {
        std::fwrite(entry.data(), 1, entry.size(), log);
        std::fclose(log);
    }
}

void say(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv) {
    record(argc, argv);
    const std::string script = argc > 2 ? argv[2] : "";
    if (!variable("FAKE_PNPM_STDIN").empty()) {
        std::size_t total = 0;
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin)) {
            total += got;
        }
        say(stdout, "read " + std::to_string(total) + " bytes from stdin\n");
    }
    if (const std::string bytes = variable("FAKE_PNPM_BYTES"); !bytes.empty()) {
        std::string block(1 << 16, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>('a' + i % 26);
        }
        for (std::size_t left = std::stoull(bytes); left > 0;) {
            const std::size_t now = left < block.size() ? left : block.size();
            std::fwrite(block.data(), 1, now, stdout);
            left -= now;
        }
        std::fflush(stdout);
    } else {
        say(stdout, "out: " + script + "\n");
        say(stderr, "err: " + script + "\n");
        say(stdout, "done: " + script + "\n");
    }
    if (variable("FAKE_PNPM_SIGNAL") == script) {
        std::raise(SIGTERM);
    }
    const std::string failing = variable("FAKE_PNPM_FAIL");
    if (failing == "all" || failing == script) {
        const std::string status = variable("FAKE_PNPM_STATUS");
        return status.empty() ? 1 : std::stoi(status);
    }
    return 0;
}
