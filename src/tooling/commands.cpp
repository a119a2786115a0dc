#include "tooling/commands.hpp"

#include "platform/console.hpp"
#include "platform/process.hpp"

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

// The capture is printed as it came, followed by one LF, in one write.
void printCapturedOutput(std::string& output) {
    output.push_back('\n');
    writeOutput(output);
}

} // namespace

void runCommand(std::string_view program, std::span<const std::string> arguments) {
    std::string output;
    auto found = findProgram(program);
    if (!found) {
        printCommandError(found.error().text);
        printCapturedOutput(output);
        return;
    }
    auto child = runProgram(*found, program, arguments);
    if (!child) {
        printCommandError(child.error().text);
        printCapturedOutput(output);
        return;
    }
    if (const std::optional<std::string>& failure = child->failure; failure) {
        printCommandError(*failure);
    }
    printCapturedOutput(child->output);
}

void runPostGenerationCommands(std::string_view componentDirectory) {
    const std::string directory(componentDirectory);
    const std::array format{std::string("run"), std::string("format:file"), directory};
    runCommand("pnpm", format);
    const std::array lint{std::string("run"), std::string("lint:file"), directory + "/**"};
    runCommand("pnpm", lint);
}

} // namespace mkc
