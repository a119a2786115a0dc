#include "generator/component_place.hpp"

#include "platform/fs/directory_entries.hpp"
#include "platform/fs/file_identity.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace mkc {
namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(std::string_view one, std::string_view other) {
    return std::ranges::equal(one, other, {}, lowerAscii, lowerAscii);
}

std::string pathIn(std::string_view directory, std::string_view name) {
    std::string path(directory);
    path.append("/").append(name);
    return path;
}

// The entry of `directory` that `name` leads to when the directory holds
// no entry spelled exactly so: then the file system matches names without
// regard to case (Windows, macOS, a casefolded Linux directory) or by a
// short 8.3 name, and it says so by giving both one identity. Only asked
// when the name leads somewhere, so a new component costs one query.
std::optional<std::string> otherSpellingOf(std::string_view directory, std::string_view name) {
    const auto identity = identityAt(pathIn(directory, name));
    if (!identity) {
        return std::nullopt;
    }
    auto entries = entryNamesIn(directory);
    if (!entries || std::ranges::find(*entries, name) != entries->end()) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    for (const std::string& entry : *entries) {
        const auto other = identityAt(pathIn(directory, entry));
        if (!other || *other != *identity) {
            continue;
        }
        // Of several links to one directory, the one that differs in case.
        if (equalIgnoringAsciiCase(entry, name)) {
            return entry;
        }
        if (!found) {
            found = entry;
        }
    }
    return found;
}

Result<void> checkSpellings(std::string_view componentName, std::string_view targetDirectory) {
    std::string directory(targetDirectory);
    for (const std::string_view level : directoryLevelsOf(componentName)) {
        if (auto existing = otherSpellingOf(pathIn(directory, "."), level)) {
            std::string text = "the component name \"";
            text.append(componentName)
                .append("\" leads to ")
                .append(pathIn(directory, *existing))
                .append(": this file system does not tell the two spellings apart");
            return fail(std::move(text));
        }
        directory = pathIn(directory, level);
    }
    return {};
}

} // namespace

Result<void> checkComponentPlace(std::string_view componentName, std::string_view targetDirectory,
                                 const ComponentPaths& paths) {
    if (auto spelled = checkSpellings(componentName, targetDirectory); !spelled) {
        return spelled;
    }
    // "%s/." is the target directory as the joined paths see it, also when
    // it was given empty (the root).
    if (sameFile(paths.directory, pathIn(targetDirectory, "."))) {
        return fail("the component directory " + paths.directory + " is the target directory");
    }
    if (const std::string mainIndex = mainIndexPath(targetDirectory);
        sameFile(paths.index, mainIndex)) {
        return fail("the component index " + paths.index + " is the main index " + mainIndex);
    }
    return {};
}

} // namespace mkc
