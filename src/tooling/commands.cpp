/*
 * Runs external programs in turn and prints their captured output. runPostGenerationCommands calls
 * runCommand for each step, which finds the program, runs it and turns trouble into a printed line
 * while still returning success. Only an ending signal comes back as a failure, and it stops the
 * sequence.
 */
#include "tooling/commands.hpp"

#include "platform/console/console.hpp"
#include "platform/process/process.hpp"

#include <array>
#include <optional>
#include <string>

namespace mkc {
namespace {

void printCommandError(std::string_view reason) {
    std::string line = "Error executing command: ";
    line.append(reason);
    printLine(line);
}

// The capture is printed as it came, followed by one LF, in one write. A
// buffer that is full may be one that memory did not let grow, so its LF
// goes in a write of its own.
void printCapturedOutput(std::string& output) {
    if (output.size() == output.capacity()) {
        writeOutput(output);
        writeOutput("\n");
        return;
    }
    output.push_back('\n');
    writeOutput(output);
}

std::string cutShortReason(std::size_t kept) {
    return "output too large to keep; its first " + std::to_string(kept) +
           " bytes follow, the rest was discarded";
}

} // namespace

Result<void> runCommand(std::string_view program, std::span<const std::string> arguments) {
    std::string output;
    auto found = findProgram(program);
    if (!found) {
        // Nothing was captured, so only a lone LF follows the reason.
        printCommandError(found.error().text);
        printCapturedOutput(output);
        return {};
    }
    auto child = runProgram(*found, program, arguments);
    if (!child) {
        printCommandError(child.error().text);
        printCapturedOutput(output);
        return {};
    }
    // Checked before anything is printed, so an interrupted command shows neither an error line
    // nor partial output.
    if (const std::optional<int> signal = child->interruptedBy; signal) {
        return endedBySignal(*signal);
    }
    std::optional<std::string> reason = std::move(child->failure);
    if (child->outputCutShort) {
        // The size is read before printCapturedOutput adds its LF, so it counts captured bytes
        // only. After a failure "exit status 3" the reason becomes "exit status 3; output too
        // large to keep; ...".
        const std::string cutShort = cutShortReason(child->output.size());
        reason = reason ? *reason + "; " + cutShort : cutShort;
    }
    if (reason) {
        printCommandError(*reason);
    }
    printCapturedOutput(child->output);
    return {};
}

Result<void> runPostGenerationCommands(std::string_view componentDirectory) {
    const std::string directory(componentDirectory);
    const std::array format{std::string("run"), std::string("format:file"), directory};
    // A format run that merely failed returns success, so lint still runs after it.
    if (auto ran = runCommand("pnpm", format); !ran) {
        return ran;
    }
    const std::array lint{std::string("run"), std::string("lint:file"), directory + "/**"};
    return runCommand("pnpm", lint);
}

} // namespace mkc
