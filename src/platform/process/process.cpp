// Running a program, written once: start it, read its output until it has
// exited, drain what it left in the pipe, wait for it, and say how it
// ended. Each OS supplies the steps (child_process.hpp), as LLVM's
// Program.cpp owns ExecuteAndWait over each Program.inc's primitives.
#include "platform/process/process.hpp"

#include "platform/byte_io.hpp"
#include "platform/process/child_process.hpp"
#include "platform/signals/signals.hpp"

#include <limits>

namespace mkc {
namespace {

// What the child left in the pipe when it exited, and only that much: a
// descendant that goes on writing must not keep us. A pipe whose content
// cannot be counted is non-blocking by now, and is read until it is empty.
Result<void> drainPipe(StartedChild& child, ReadBuffer& output, std::string_view what) {
    auto waiting = bytesWaiting(child, what);
    if (!waiting) {
        return std::unexpected(waiting.error());
    }
    const std::optional<std::uint64_t> count = *waiting;
    const std::uint64_t end =
        count ? output.total() + *count : std::numeric_limits<std::uint64_t>::max();
    while (output.total() < end) {
        auto progress = readSome(child.output.get(), output, what);
        if (!progress) {
            return std::unexpected(progress.error());
        }
        if (*progress != ReadProgress::data) {
            return {};
        }
    }
    return {};
}

// Reads the child's output until the child has exited and what it wrote is
// read, or until every writer has closed the pipe, whichever comes first.
Result<void> captureUntilExit(StartedChild& child, ReadBuffer& output, std::string_view what) {
    for (;;) {
        auto event = awaitOutputOrExit(child, what);
        if (!event) {
            return std::unexpected(event.error());
        }
        if (*event == ChildEvent::exited) {
            return drainPipe(child, output, what);
        }
        auto progress = readSome(child.output.get(), output, what);
        if (!progress) {
            return std::unexpected(progress.error());
        }
        if (*progress == ReadProgress::endOfData) {
            return {};
        }
    }
}

Result<ChildResult> startAndCapture(const std::string& path, std::string_view name,
                                    std::span<const std::string> arguments) {
    auto child = startChild(path, name, arguments);
    if (!child) {
        return std::unexpected(child.error());
    }
    // A failed read still waits for the child, then reports why its output
    // is incomplete. Closing our end first means that a child still writing
    // gets a broken pipe rather than blocking; so does any descendant that
    // writes after the child has gone.
    ReadBuffer output{.bytes = {}, .limit = outputLimit};
    auto read = captureUntilExit(*child, output, "output of " + path);
    child->output.reset();
    auto failure = waitForExit(*child, path);
    if (!failure) {
        return std::unexpected(failure.error());
    }
    if (!read) {
        return std::unexpected(read.error());
    }
    return ChildResult{.output = std::move(output.bytes),
                       .failure = std::move(*failure),
                       .outputCutShort = output.cutShort(),
                       .interruptedBy = std::nullopt};
}

} // namespace

Result<ChildResult> runProgram(const std::string& path, std::string_view name,
                               std::span<const std::string> arguments) {
    const CommandSignals passedOn;
    Result<ChildResult> result = startAndCapture(path, name, arguments);
    // Asked to end while the child ran: it has ended too, and what it
    // printed no longer matters.
    if (const std::optional<EndingSignal> signal = CommandSignals::received()) {
        return ChildResult{.output = {},
                           .failure = std::nullopt,
                           .outputCutShort = false,
                           .interruptedBy = signal};
    }
    return result;
}

std::unexpected<Error> execError(std::string_view name, std::string_view reason) {
    std::string text = "exec: \"";
    text.append(name).append("\": ").append(reason);
    return fail(std::move(text));
}

std::unexpected<Error> startError(std::string_view path, std::string_view reason) {
    return failAt("fork/exec", path, reason);
}

// Windows exit codes are often NTSTATUS values such as 0xc0000005, which
// read better in hexadecimal.
std::string exitStatusText(std::uint32_t status) {
    std::string text = "exit status ";
    if (status < 0x10000) {
        return text.append(std::to_string(status));
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string hex;
    for (std::uint32_t rest = status; rest != 0; rest >>= 4U) {
        hex.insert(hex.begin(), digits[rest & 0xFU]);
    }
    return text.append("0x").append(hex);
}

} // namespace mkc
