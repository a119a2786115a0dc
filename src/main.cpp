// mkcomponent <ComponentName> <targetDir>
// mkcomponent --help | -h | --version
//
// Scaffolds a component directory with its four files, runs the project's
// format and lint scripts over it, and registers it in <targetDir>/index.ts.

#include "generator/component_generator.hpp"
#include "main_index/main_index.hpp"
#include "platform/console/console.hpp"
#include "platform/signals/signals.hpp"
#ifdef _WIN32
#include "platform/windows_text.hpp"
#endif

#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Found by `strings` in the binary, for a copy that cannot be run here (a
// build for another platform). A plain character array with external
// linkage is what keeps the text whole in the binary.
extern const char mkcomponentVersion[]; // NOLINT(modernize-avoid-c-arrays)
const char mkcomponentVersion[] =       // NOLINT(modernize-avoid-c-arrays)
    "mkcomponent version " MKCOMPONENT_VERSION;

namespace {

constexpr std::string_view usageText =
    "Usage: mkcomponent <ComponentName> <targetDir>\n"
    "       mkcomponent --help | -h | --version\n"
    "\n"
    "Writes <targetDir>/<ComponentName>/ with the component, its SCSS module, its\n"
    "index and a Storybook story, runs `pnpm run format:file` and\n"
    "`pnpm run lint:file` over it, and adds its export line to <targetDir>/index.ts.\n"
    "Run it in the project, e.g. `mkcomponent card src/components` at its root\n"
    "(from a subdirectory, the scripts get the directory named from the root).\n"
    "\n"
    "Exit status: 0 when the component was written and the main index is up to\n"
    "date (even if formatting or linting failed); 1 when an argument is missing,\n"
    "or the component or the main index could not be written. Ended by a signal\n"
    "while pnpm runs, it ends pnpm too, and then itself by that signal.\n"
    "\n"
    "Options count only alone: with two or more arguments, the first is the name\n"
    "and the second the directory, whatever they are (even `--help`).\n"
    "\n"
    "The manual is README.md: in node_modules/mkcomponent/ after an npm install,\n"
    "in share/doc/mkcomponent/ next to bin/ from the .deb (/usr/share/doc/...),\n"
    "the tarball or the zip. The .deb and the tarball also hold a man page,\n"
    "share/man/man1/mkcomponent.1 (`man mkcomponent` after the .deb).\n";

int failWith(std::string_view prefix, const mkc::Error& error) {
    std::string line(prefix);
    line.append(" ").append(error.text);
    mkc::printLine(line);
    return 1;
}

// The run sequence; `arguments` excludes the program's own name.
int run(std::span<const std::string_view> arguments) {
    // Only a lone argument can be an option: with two, `--help` is a name.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        mkc::writeOutput(usageText);
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        mkc::printLine("mkcomponent " MKCOMPONENT_VERSION);
        return 0;
    }
    if (arguments.size() < 2) {
        mkc::printLine("Please provide the component name and directory");
        return 1;
    }
    const std::string_view componentName = arguments[0];
    const std::string_view targetDirectory = arguments[1];
    auto created = mkc::createComponent(componentName, targetDirectory);
    if (!created) {
        return failWith("Error creating component:", created.error());
    }
    // Ended while pnpm ran: pnpm's whole tree has ended, and nothing more
    // is written or printed.
    if (const std::optional<mkc::EndingSignal> signal = created->outcome.endingSignal) {
        mkc::endBy(*signal);
    }
    if (auto updated = mkc::updateMainIndex(componentName, created->mainIndex); !updated) {
        return failWith("Error updating main index:", updated.error());
    }
    return 0;
}

// Every failure the run expects is an error value, running out of memory
// for the main index included. This is only the last resort for an
// allocation failing elsewhere, so that no run ends by an uncaught
// exception; the message is a literal, as nothing more can be allocated.
int runCatchingOutOfMemory(std::span<const std::string_view> arguments) {
    try {
        return run(arguments);
    } catch (const std::bad_alloc&) {
        mkc::writeOutput("Error: out of memory\n");
        return 1;
    }
}

} // namespace

#ifdef _WIN32
// The wide entry point: a narrow argv would come in the ANSI code page and
// lose every character outside it. The run sees UTF-8, and the file and
// process layers turn it back into UTF-16.
int wmain(int argc, wchar_t** argv) {
    mkc::prepareSignals();
    mkc::prepareConsole();
    std::vector<std::string> converted;
    for (int i = 1; i < argc; ++i) {
        converted.push_back(mkc::toUtf8(argv[i]));
    }
    const std::vector<std::string_view> arguments(converted.begin(), converted.end());
    return runCatchingOutOfMemory(arguments);
}
#else
int main(int argc, char** argv) {
    // Before the console layer ignores SIGPIPE: pnpm gets the dispositions
    // that this program was started with.
    mkc::prepareSignals();
    mkc::prepareConsole();
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return runCatchingOutOfMemory(arguments);
}
#endif
