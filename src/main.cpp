// mkcomponent <ComponentName> <targetDir>
// mkcomponent --help | -h | --version
//
// Scaffolds a component directory with its four files, runs the project's
// format and lint scripts over it, and registers it in <targetDir>/index.ts.

#include "generator/component_generator.hpp"
#include "main_index/main_index.hpp"
#include "platform/console/console.hpp"
#include "platform/signals/signals.hpp"
#include "tooling/pnpm_scripts.hpp"
#ifdef _WIN32
#include "platform/windows_text.hpp"
#endif

#include <array>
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
    "Run it in the project, e.g. `mkcomponent card src/components` at its root.\n"
    "pnpm runs the scripts at the package root (the nearest directory at or above\n"
    "this one with a package.json), so they get the directory named from there.\n"
    "\n"
    "Every run replaces the main index in one step (a copy beside it, flushed,\n"
    "renamed over it); it writes in place only where a rename would lose what the\n"
    "run can see (a hard link, a bind mount, an attribute, no room for a copy).\n"
    "\n"
    "Exit status: 0 when the component was written and the main index is up to\n"
    "date (even if formatting or linting failed); 1 when an argument is missing,\n"
    "or the component or the main index could not be written. A signal whose\n"
    "default action ends a process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM,\n"
    "SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR, SIGIO/SIGPOLL,\n"
    "SIGSTKFLT, the real-time signals) while pnpm runs or while the main index is\n"
    "written ends pnpm's group, the old index kept, and then the run by that\n"
    "signal. On Windows, Ctrl-C or Ctrl-Break while pnpm runs: 0xC000013A.\n"
    "\n"
    "Options count only alone: with two or more arguments, the first is the name\n"
    "and the second the directory, whatever they are (even `--help`).\n"
    "\n"
    "The manual is README.md: in node_modules/mkcomponent/ after an npm install,\n"
    "in share/doc/mkcomponent/ next to bin/ from the .deb (/usr/share/doc/...),\n"
    "the tarball or the zip. The .deb and the tarball also hold a man page,\n"
    "share/man/man1/mkcomponent.1.gz (`man mkcomponent` after the .deb).\n";

int failWith(std::string_view prefix, const mkc::Error& error) {
    std::string line(prefix);
    line.append(" ").append(error.text);
    mkc::printLine(line);
    return 1;
}

int failCreating(const mkc::Error& error) {
    return failWith("Error creating component:", error);
}

// The run, in its order. The main index is found once, after the component
// directory is made (a main index linked into it is then known for what
// it is), and that one place is both what the component's files must never
// be and where the export line goes. Why it cannot be found is told only
// once the component is written and the commands have run.
int generate(std::string_view componentName, std::string_view targetDirectory) {
    auto plan = mkc::planComponent(componentName, targetDirectory);
    if (!plan) {
        return failCreating(plan.error());
    }
    auto target = mkc::openTarget(*plan);
    if (!target) {
        return failCreating(target.error());
    }
    auto component = mkc::makeComponentDirectory(*target, *plan);
    if (!component) {
        return failCreating(component.error());
    }
    const mkc::Result<mkc::Place> mainIndex = mkc::mainIndexPlace(*target, plan->paths.mainIndex);
    if (auto written = mkc::writeComponentFiles(*component, *plan, mainIndex); !written) {
        return failCreating(written.error());
    }
    // Ended while pnpm ran: pnpm's whole tree has ended, and nothing more
    // is written or printed.
    if (const auto signal = mkc::runPostGenerationCommands(plan->paths.directory).endingSignal) {
        mkc::endBy(*signal);
    }
    if (auto updated = mkc::updateMainIndex(mainIndex, plan->exportLine); !updated) {
        return failWith("Error updating main index:", updated.error());
    }
    return 0;
}

// `arguments` excludes the program's own name.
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
    return generate(arguments[0], arguments[1]);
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
//
// A name or directory with a lone surrogate has no UTF-8 form: converted,
// it would become U+FFFD, and different arguments would write the same
// files. It is refused before anything is made.
int wmain(int argc, wchar_t** argv) {
    mkc::prepareSignals();
    constexpr std::array<std::string_view, 2> roles{"component name", "target directory"};
    for (int i = 1; argc > 2 && i <= 2; ++i) {
        if (!mkc::isValidUtf16(argv[i])) {
            std::string text = "the ";
            text.append(roles.at(static_cast<std::size_t>(i - 1)))
                .append(" is not valid Unicode: it holds a lone UTF-16 surrogate");
            return failCreating(mkc::Error{std::move(text)});
        }
    }
    std::vector<std::string> converted;
    for (int i = 1; i < argc; ++i) {
        converted.push_back(mkc::toUtf8(argv[i]));
    }
    const std::vector<std::string_view> arguments(converted.begin(), converted.end());
    return runCatchingOutOfMemory(arguments);
}
#else
int main(int argc, char** argv) {
    // Before anything else: what was ignored at start is noted there, so
    // that pnpm gets the dispositions that this program was started with.
    mkc::prepareSignals();
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return runCatchingOutOfMemory(arguments);
}
#endif
