// The few primitives that each OS supplies for running a program
// (process_posix.cpp, process_windows.cpp), with the same signatures on
// both. process.cpp puts them in order: start, capture until exit, drain,
// wait. Only the process layer includes this.
#pragma once

#include "error.hpp"
#include "platform/byte_io.hpp"
#include "platform/native_types.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#ifndef _WIN32
#include "platform/signals/command_group_posix.hpp"

#include <sys/types.h>
#endif

namespace mkc {

// A started child. `exitNotice` is what becomes ready when it exits: the
// process handle on Windows, a pidfd on Linux, a kqueue that also watches
// `output` on macOS, none on other POSIX systems.
// `output` is the read end of the one pipe that holds its standard output
// and standard error; the child's copy of the write end is the only one.
// On POSIX, `group` is the child's process group as the signal handlers
// see it, until waitForExit has seen it exit.
struct StartedChild {
    ProcessId id{};
    NativeFile exitNotice;
    NativeFile output;
#ifndef _WIN32
    CommandGroup group;
#endif
};

// Starts the program at `path` with the arguments, standard input the null
// device and both output streams into the pipe, or fails with
// "fork/exec <path>: <reason>".
Result<StartedChild> startChild(const std::string& path, std::string_view name,
                                std::span<const std::string> arguments);

// What a wait on a running child saw first. When both are true at once the
// exit counts: what is left in the pipe is then drained, not awaited.
enum class ChildEvent {
    outputReady, // the pipe holds data, or every writer has closed it
    exited,
};

// Blocks until the child's pipe is ready to read or the child has exited.
Result<ChildEvent> awaitOutputOrExit(StartedChild& child, std::string_view what);

// How many bytes the pipe holds now. Nothing when the system cannot tell;
// the pipe is then non-blocking, so that it can be read until it is empty.
Result<std::optional<std::uint64_t>> bytesWaiting(StartedChild& child, std::string_view what);

// Waits until the child has ended and collects its status: why it counts
// as failed ("exit status 1", "signal: Killed"), or nothing for status 0.
// Fails with "fork/exec <path>: <reason>" when the wait itself fails.
Result<std::optional<std::string>> waitForExit(StartedChild& child, std::string_view path);

} // namespace mkc
