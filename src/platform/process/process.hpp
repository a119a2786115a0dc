// Finding and running an external program. The search is each platform's
// own (process_posix.cpp, process_windows.cpp); running is one sequence
// (process.cpp) over the primitives of child_process.hpp.
#pragma once

#include "error.hpp"
#include "outcome.hpp"
#include "platform/byte_io.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mkc {

struct ChildResult {
    // Standard output and standard error together, in the order they came.
    ByteBuffer output;
    // Why the child counts as failed ("exit status 1", "signal: Killed"),
    // or nothing when it exited with status 0.
    std::optional<std::string> failure;
    // More came than could be kept (outputLimit, or what memory allowed):
    // `output` is its beginning, and the rest was read and dropped.
    bool outputCutShort = false;
    // An ending signal that came while the child ran (outcome.hpp). The
    // child has ended; the caller writes nothing more, and the run ends by
    // the same signal.
    std::optional<EndingSignal> interruptedBy;
};

// Looks `name` up on the executable search path in `searchPath` (the PATH
// value; nothing when PATH is unset) by the platform's rules. Fails with
// "exec: \"<name>\": <reason>" when nothing is found, or when the hit lies
// in the current directory rather than in an absolute PATH entry.
Result<std::string> findProgram(std::string_view name, std::optional<std::string_view> searchPath);

// The same, with this process's own PATH.
Result<std::string> findProgram(std::string_view name);

// Runs the program at `path` (as found by findProgram) with the arguments,
// each reaching the child as exactly one argument and never through a
// shell. Standard input is the null device; the child inherits the
// environment and the working directory. Returns once the child has ended
// and what it wrote is read: a descendant that still holds the output
// keeps neither the run waiting nor its later output. Fails with
// "fork/exec <path>: <reason>" when the child cannot be started.
Result<ChildResult> runProgram(const std::string& path, std::string_view name,
                               std::span<const std::string> arguments);

// The error texts and the status text, shared by the platform files.
std::unexpected<Error> execError(std::string_view name, std::string_view reason);
std::unexpected<Error> startError(std::string_view path, std::string_view reason);
std::string exitStatusText(std::uint32_t status);

} // namespace mkc
