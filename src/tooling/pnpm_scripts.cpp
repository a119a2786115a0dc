#include "tooling/pnpm_scripts.hpp"

#include "platform/console/console.hpp"
#include "platform/fs/names/ascii_case.hpp"
#include "platform/fs/names/path_parts.hpp"
#include "platform/fs/names/path_syntax.hpp"
#include "platform/fs/place/current_directory.hpp"
#include "platform/process/process.hpp"
#include "tooling/pnpm_package_root.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
void printCapturedOutput(ByteBuffer& output) {
    if (output.size() == output.capacity()) {
        writeOutput(output.view());
        writeOutput("\n");
        return;
    }
    *output.room() = '\n';
    output.filled(1);
    writeOutput(output.view());
}

std::string cutShortReason(std::size_t kept) {
    return "output too large to keep; its first " + std::to_string(kept) +
           " bytes follow, the rest was discarded";
}

// Removes `segment` and the separators after it from the front of `path`,
// if `path` starts with it as a whole segment.
bool consumeSegment(std::string_view& path, std::string_view segment) {
    if (!path.starts_with(segment) || path.size() == segment.size() ||
        !isPathSeparator(path[segment.size()])) {
        return false;
    }
    path.remove_prefix(segment.size());
    while (!path.empty() && isPathSeparator(path.front())) {
        path.remove_prefix(1);
    }
    return true;
}

// "C:x" without the drive when C is the working directory's drive: Win32
// (and Node's path.resolve) take it from that drive's current directory,
// which is then the working directory, and the scripts run on that drive
// in another directory. Elsewhere, and for another drive, as it is.
std::string_view onWorkingDrive(std::string_view directory, std::string_view workingDirectory) {
    const PathRoot root = rootOf(directory);
    const RootKind working = rootOf(workingDirectory).kind;
    if (root.kind == RootKind::driveRelative &&
        (working == RootKind::drive || working == RootKind::driveRelative) &&
        asciiUpper(directory[0]) == asciiUpper(workingDirectory[0])) {
        return directory.substr(root.length);
    }
    return directory;
}

} // namespace

std::string directoryForScripts(std::string_view componentDirectory, std::string_view belowRoot,
                                std::string_view workingDirectory) {
    if (belowRoot.empty()) {
        return std::string(componentDirectory);
    }
    componentDirectory = onWorkingDrive(componentDirectory, workingDirectory);
    if (isRootedPath(componentDirectory)) {
        return std::string(componentDirectory);
    }
    // The segments of belowRoot are the working directory's own, real
    // directories, so a ".." after one of them is its parent: cancelling the
    // two names the same directory. The directory's own segments may be
    // symlinks and stay as they are.
    std::vector<std::string_view> prefix = pathParts(belowRoot);
    std::string_view rest = componentDirectory;
    for (;;) {
        if (consumeSegment(rest, ".")) {
            continue;
        }
        if (!prefix.empty() && consumeSegment(rest, "..")) {
            prefix.pop_back();
            continue;
        }
        break;
    }
    std::string directory;
    for (const std::string_view segment : prefix) {
        directory.append(segment).push_back('/');
    }
    directory.append(rest);
    return directory;
}

namespace {

// The program as the search found it (or why it did not), run and reported.
Outcome runFound(const Result<std::string>& found, std::string_view program,
                 std::span<const std::string> arguments) {
    ByteBuffer output;
    if (!found) {
        printCommandError(found.error().text);
        printCapturedOutput(output);
        return Outcome{};
    }
    auto child = runProgram(*found, program, arguments);
    if (!child) {
        printCommandError(child.error().text);
        printCapturedOutput(output);
        return Outcome{};
    }
    if (child->interruptedBy) {
        return Outcome{child->interruptedBy};
    }
    std::optional<std::string> reason = std::move(child->failure);
    if (child->outputCutShort) {
        const std::string cutShort = cutShortReason(child->output.size());
        reason = reason ? *reason + "; " + cutShort : cutShort;
    }
    if (reason) {
        printCommandError(*reason);
    }
    printCapturedOutput(child->output);
    return Outcome{};
}

} // namespace

Outcome runPostGenerationCommands(std::string_view componentDirectory) {
    const std::string workingDirectory = currentDirectory().value_or("");
    const std::string directory = directoryForScripts(
        componentDirectory, directoryBelowPackageRoot(workingDirectory, queryPath),
        workingDirectory);
    // One search for both: the search path does not change in between.
    const Result<std::string> pnpm = findProgram("pnpm");
    const std::array format{std::string("run"), std::string("format:file"), directory};
    if (Outcome ran = runFound(pnpm, "pnpm", format); ran.endingSignal) {
        return ran;
    }
    const std::array lint{std::string("run"), std::string("lint:file"), directory + "/**"};
    return runFound(pnpm, "pnpm", lint);
}

} // namespace mkc
