// What the fake pnpm of the tests writes, in one place for the fake and
// for the tests that read it back.
#pragma once

#include <string>
#include <vector>
#ifndef _WIN32
#include <csignal>
#endif

namespace testing_support {

// One call as the fake appends it to its log: each argument (the program
// name left out) as "<length>:<bytes>", then "\n". The lengths keep empty
// arguments and arguments holding ":" or "\n" apart.
inline std::string fakeRecord(const std::vector<std::string>& arguments) {
    std::string entry;
    for (const std::string& argument : arguments) {
        entry += std::to_string(argument.size()) + ":" + argument;
    }
    return entry + "\n";
}

// What it prints by default for one script, once its lines have all
// arrived: one line to standard output, one to standard error, one more to
// standard output.
inline std::string fakeOutput(const std::string& script) {
    return "out: " + script + "\nerr: " + script + "\ndone: " + script + "\n";
}

#ifndef _WIN32
// The signals that end a run as SIGTERM does, which pnpm's group is given
// too: every one whose default action ends a process and that can come
// from outside it, the real-time ones included.
inline std::vector<int> endingSignals() {
    std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGALRM, SIGUSR1,
                             SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ};
#ifdef __linux__
    signals.insert(signals.end(), {SIGIO, SIGPWR, SIGSTKFLT});
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
#endif
    return signals;
}
#endif

} // namespace testing_support
