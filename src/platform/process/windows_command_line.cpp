#include "platform/process/windows_command_line.hpp"

#include "platform/fs/names/ascii_case.hpp"

namespace mkc {
namespace {

std::string lowerAsciiText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = asciiLower(c);
    }
    return lower;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

// "%cd:~,%" is an empty substring of the current directory: it stands
// between "%" and whatever follows, so no %variable% can form, and it
// expands to nothing. Rust's fix for CVE-2024-24576 escapes "%" the same
// way.
constexpr std::string_view percentBreak = "%cd:~,";

// The script's own path goes through the same expansion as the arguments:
// a folder named "%OS%" would otherwise have cmd.exe run the script in the
// folder that the expansion names.
void appendBatchPath(std::string& commandLine, std::string_view script) {
    for (const char c : script) {
        if (c == '%') {
            commandLine.push_back('%');
            commandLine.append(percentBreak);
        }
        commandLine.push_back(c);
    }
}

// What CreateProcessW can start: a program, or a batch file through
// cmd.exe. A script that another interpreter runs (.ps1, .js, an
// extensionless shell script through a "." entry) would fail with "Bad
// EXE format" while pnpm.cmd beside it works.
bool isStartableExtension(std::string_view extension) {
    return extension == ".com" || extension == ".exe" || extension == ".bat" || extension == ".cmd";
}

void appendBatchArgument(std::string& commandLine, std::string_view argument) {
    commandLine.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"') {
                // Doubled backslashes stay backslashes for the program
                // that parses the line after cmd.exe; the doubled quote
                // keeps cmd.exe inside the quoted text.
                commandLine.append(backslashes, '\\').push_back('"');
            } else if (c == '%') {
                commandLine.push_back('%');
                commandLine.append(percentBreak);
            }
            backslashes = 0;
        }
        commandLine.push_back(c);
    }
    commandLine.append(backslashes, '\\').push_back('"');
}

} // namespace

void appendQuotedArgument(std::string& commandLine, std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        commandLine.append(argument);
        return;
    }
    commandLine.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        commandLine.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\').push_back(c);
        backslashes = 0;
    }
    commandLine.append(2 * backslashes, '\\').push_back('"');
}

std::string commandLineFor(std::string_view program, std::span<const std::string> arguments) {
    std::string commandLine;
    // argv[0] ends at the next quote whatever precedes it, and a file name
    // cannot hold a quote, so quoting is all it needs.
    if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
        commandLine.append("\"").append(program).append("\"");
    } else {
        commandLine.append(program);
    }
    for (const std::string& argument : arguments) {
        commandLine.push_back(' ');
        appendQuotedArgument(commandLine, argument);
    }
    return commandLine;
}

bool isBatchFile(std::string_view path) {
    return endsWithIgnoringCase(path, ".bat") || endsWithIgnoringCase(path, ".cmd");
}

Result<std::string> batchCommandLine(std::string_view script,
                                     std::span<const std::string> arguments) {
    if (script.find('"') != std::string_view::npos) {
        return fail("the batch file's path contains a double quote, which cmd.exe cannot take");
    }
    std::string commandLine = "cmd.exe /e:ON /v:OFF /d /c \"\"";
    appendBatchPath(commandLine, script);
    commandLine.push_back('"');
    for (const std::string& argument : arguments) {
        if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return fail("an argument for a batch file contains a line break or NUL, "
                        "which cmd.exe cannot pass on");
        }
        commandLine.push_back(' ');
        appendBatchArgument(commandLine, argument);
    }
    commandLine.push_back('"');
    return commandLine;
}

std::vector<std::string> splitSearchPath(std::string_view path) {
    std::vector<std::string> entries;
    std::string entry;
    bool quoted = false;
    for (const char c : path) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            if (!entry.empty()) {
                entries.push_back(std::move(entry));
            }
            entry.clear();
        } else {
            entry.push_back(c);
        }
    }
    if (!entry.empty()) {
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> executableExtensions(std::optional<std::string_view> pathExt) {
    std::vector<std::string> extensions;
    std::string_view rest = pathExt.value_or("");
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view entry = rest.substr(0, semicolon);
        rest =
            semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        if (entry.empty()) {
            continue;
        }
        std::string extension = lowerAsciiText(entry);
        if (extension.front() != '.') {
            extension.insert(0, 1, '.');
        }
        if (isStartableExtension(extension)) {
            extensions.push_back(std::move(extension));
        }
    }
    if (extensions.empty()) {
        return {".com", ".exe", ".bat", ".cmd"};
    }
    return extensions;
}

std::vector<std::string> candidateNames(std::string_view name,
                                        std::span<const std::string> extensions) {
    std::vector<std::string> names;
    for (const std::string& extension : extensions) {
        if (endsWithIgnoringCase(name, extension)) {
            names.emplace_back(name);
            break;
        }
    }
    for (const std::string& extension : extensions) {
        names.push_back(std::string(name).append(extension));
    }
    return names;
}

} // namespace mkc
